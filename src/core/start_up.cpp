// Start-up: 80-column text mode and the start colours.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void StartUp(Installer& in) {
  in.console.SetTextMode();
  in.state.fgColor = 7;
  in.state.bgColor = 0;
  // The console keeps its start-up colours until the colour question.
}

}  // namespace kt::core
