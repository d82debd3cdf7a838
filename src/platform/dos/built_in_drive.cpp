// The built-in drive Z: and the interpreter's file on it.
#include "platform/dos/built_in_drive.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/dos/machine_description.h"

namespace kt::platform {
namespace {

// A genuine little .COM program: prints its line through DOS and returns.
std::string InterpreterImage() {
  std::string code = "\xB4\x09\xBA\x08\x01\xCD\x21\xC3";  // mov ah,9; mov dx,108h; int 21h; ret
  return code + "Built-in command interpreter of this PC\r\n$";
}

}  // namespace

InterpreterFolder::InterpreterFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kt-pc-z-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the built-in drive's folder");
  interpreterFolder_ = pattern;
  std::ofstream(interpreterFolder_ + "/COMMAND.COM", std::ios::binary) << InterpreterImage();
}

InterpreterFolder::~InterpreterFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(interpreterFolder_, ignored);
}

BuiltInDrive::BuiltInDrive() : FixedDrive(kBuiltInDrive, interpreterFolder_, true) {}

}  // namespace kt::platform
