// Stage 5000, the failure ending: the not-successful line where the caller
// put the cursor, left in reverse video for the end screen.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

Stage Stage5000FailureEnding(Installer& in) {
  ReverseVideo(in);                                                  // 1
  PrintLine(in, " Program installation was ** NOT ** successful ");  // 2
  return Stage::Stage5200EndScreen;                                  // 3
}

}  // namespace kt::core
