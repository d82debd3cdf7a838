// The pieces every transfer of the disk stages shares: the copy command line,
// its run, and the message printed before it.
#pragma once

#include <string>
#include <string_view>

#include "core/installer.h"

namespace kt::core {

// "COPY ", sourceDrive, the name constant (which ends with one blank),
// targetDrive and installDir, joined with nothing between them.
std::string CopyCommandLine(const InstallState& s, std::string_view nameConstant);

// Unguarded: the copy's own outcome is the interpreter's to report on the
// screen; only an interpreter that cannot start stops the run.
void RunCopy(Installer& in, long position, std::string_view nameConstant);

// From the cursor: the constant, sourceDrive, " to ", targetDrive and
// installDir, then a line end.
void PrintTransferMessage(Installer& in, std::string_view constant);

}  // namespace kt::core
