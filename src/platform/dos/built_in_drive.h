// The PC's small built-in read-only drive that holds the command
// interpreter's file, kept in a private host folder for the run.
#pragma once

#include <string>

#include "platform/dos/fixed_drive.h"

namespace kt::platform {

// Made first and removed last, around the drive that uses it.
class InterpreterFolder {
 protected:
  InterpreterFolder();
  ~InterpreterFolder();
  InterpreterFolder(const InterpreterFolder&) = delete;
  InterpreterFolder& operator=(const InterpreterFolder&) = delete;
  std::string interpreterFolder_;
};

class BuiltInDrive : private InterpreterFolder, public FixedDrive {
 public:
  BuiltInDrive();
  std::uint64_t MediaFreeBytes() const override { return 0; }
};

}  // namespace kt::platform
