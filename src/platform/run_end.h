// Ways the PC ends a run from beneath the installer.
#pragma once

namespace kt::platform {

enum class RunEnd {
  CtrlBreak,   // Ctrl-Break was taken, and the installer printed again
  KeysUsedUp,  // the key script ran out while the installer read the keyboard
};

// Thrown by the console; caught only by the program's top level.
struct RunEnded {
  RunEnd why;
};

}  // namespace kt::platform
