// The program around the installer.
#include "app/program.h"

namespace kt::app {

int RunProgram(int, char**) { return 70; }

}  // namespace kt::app
