// A fixed disk: one volume that stays in the drive (a host folder, a
// hard-disk image, the built-in drive).
#pragma once

#include <memory>

#include "platform/dos/dos_drive.h"

namespace kt::platform {

class FixedDrive : public DosDrive {
 public:
  FixedDrive(char letter, std::shared_ptr<Volume> volume) : letter_(letter), volume_(std::move(volume)) {}

  char Letter() const override { return letter_; }
  int Ready() const override { return 0; }
  bool ReadOnly() const override { return volume_->ReadOnly(); }
  Volume* Media() const override { return volume_.get(); }

 private:
  char letter_;
  std::shared_ptr<Volume> volume_;
};

}  // namespace kt::platform
