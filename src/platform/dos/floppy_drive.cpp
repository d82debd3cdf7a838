// A floppy drive: a door and a stack of read-only disks.
#include "platform/dos/floppy_drive.h"

#include "platform/dos.h"

namespace kt::platform {

FloppyDrive::FloppyDrive(char letter, std::vector<FloppyDisk> disks)
    : letter_(letter), disks_(std::move(disks)) {
  if (disks_.empty()) inDrive_ = -1;
}

int FloppyDrive::Ready() const { return inDrive_ < 0 ? dos_error::kDriveNotReady : 0; }

Volume* FloppyDrive::Media() const { return inDrive_ < 0 ? nullptr : disks_[inDrive_].volume.get(); }

bool FloppyDrive::Insert(int disk) {
  if (disk < 1 || disk > DiskCount()) return false;
  inDrive_ = lastInDrive_ = disk - 1;
  return true;
}

void FloppyDrive::InsertNext() {
  if (disks_.empty()) return;
  inDrive_ = lastInDrive_ = (lastInDrive_ + 1) % DiskCount();
}

std::string FloppyDrive::Status() const {
  std::string text{letter_, ':'};
  if (inDrive_ < 0) return text + " door open";
  text += " disk " + std::to_string(inDrive_ + 1) + "/" + std::to_string(DiskCount());
  // An image is named, so that the user can tell which file is in the drive.
  const FloppyDisk& disk = disks_[inDrive_];
  if (disk.isImage) text += " " + disk.name.substr(disk.name.find_last_of('/') + 1);
  return text;
}

}  // namespace kt::platform
