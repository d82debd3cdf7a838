// Copy command lines and transfer messages.
#include "media/transfer.h"

#include "core/guard.h"
#include "core/screen_text.h"

namespace kt::core {

std::string CopyCommandLine(const InstallState& s, std::string_view nameConstant) {
  std::string line = "COPY ";
  line += s.sourceDrive;
  line += nameConstant;
  line += s.targetDrive;
  line += s.installDir;
  return line;
}

void RunCopy(Installer& in, long position, std::string_view nameConstant) {
  Check(in, position, in.dos.RunCommand(CopyCommandLine(in.state, nameConstant)).error);
}

void PrintTransferMessage(Installer& in, std::string_view constant) {
  const InstallState& s = in.state;
  PrintText(in, constant);
  PrintText(in, s.sourceDrive);
  PrintText(in, " to ");
  PrintText(in, s.targetDrive);
  PrintText(in, s.installDir);
  EndLine(in);
}

}  // namespace kt::core
