// The running installer: its state record, the PC it runs on, and the
// control state beside the record (the armed handler).
#pragma once

#include <string>

#include "core/install_state.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace kt::core {

enum class Handler {
  None,
  LocateDistributionFile,  // the procedure's own handler
  Handler1250,
  Handler1300,
  Handler2000,
  Handler2100,
};

struct Installer {
  Installer(platform::Console& console_, platform::Dos& dos_) : console(console_), dos(dos_) {}

  InstallState state;
  platform::Console& console;
  platform::Dos& dos;

  Handler armedHandler = Handler::None;
  bool handlerRunning = false;
  // The arguments of the running LocateDistributionFile, which its own
  // handler reads.
  std::string locatePath;
  std::string locateDrive;
  // Stage 3000 was reached: the run ends as a success.
  bool succeeded = false;
  // The fatal stop's code and position, for the program's closing line.
  int fatalCode = 0;
  long fatalPosition = 0;
};

// How a whole run ended.
enum class Outcome { Success, Failure, FatalStop, CtrlBreak, KeysUsedUp };

}  // namespace kt::core
