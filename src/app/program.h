// The program around the installer: command line, the PC, the run, the exit status.
#pragma once

namespace kt::app {

int RunProgram(int argc, char** argv);

}  // namespace kt::app
