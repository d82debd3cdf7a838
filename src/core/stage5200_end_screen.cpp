// Stage 5200, the end screen: the banner in reverse video and the final key.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

Stage Stage5200EndScreen(Installer& in) {
  ReverseVideo(in);  // 1
  PrintLineAt(in, 22, 28, " --==> END OF INSTALL <==-- ");
  PrintLineAt(in, 23, 29, " Press any key to EXIT !! ");  // 2
  WaitForAnyKey(in, in.state.waitKeyText);                // 3: any key, Esc included
  PlaceCursor(in, 1, 1);                                  // 4
  return Stage::End;                                      // 5
}

}  // namespace kt::core
