// A CD-ROM drive: one disc that stays in the drive, read-only. DOS's
// CD-ROM extensions answer a write with "access denied", not with a
// write-protect error, and report no free space.
#pragma once

#include <memory>

#include "platform/dos/dos_drive.h"

namespace kt::platform {

class CdromDrive : public DosDrive {
 public:
  CdromDrive(char letter, std::shared_ptr<Volume> disc) : letter_(letter), disc_(std::move(disc)) {}

  char Letter() const override { return letter_; }
  int Ready() const override { return 0; }
  bool ReadOnly() const override { return true; }
  int ReadOnlyRefusal() const override { return dos_error::kAccessDenied; }
  Volume* Media() const override { return disc_.get(); }

 private:
  char letter_;
  std::shared_ptr<Volume> disc_;
};

}  // namespace kt::platform
