// A floppy drive: a door and a stack of disks, each a host folder that the
// PC only reads.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/unique_fd.h"

namespace kt::platform {

class FloppyDrive : public DosDrive {
 public:
  // The first disk starts in the drive. Throws std::runtime_error when a
  // folder cannot be opened.
  FloppyDrive(char letter, const std::vector<std::string>& folders);

  char Letter() const override { return letter_; }
  int Ready() const override;
  bool ReadOnly() const override { return true; }
  int RootFd() const override;
  // A 1.44 MB disk's 1,457,664 bytes less its files, in whole 512-byte clusters.
  std::uint64_t MediaFreeBytes() const override;
  std::string HostFolder() const override { return inDrive_ < 0 ? "" : folders_[inDrive_]; }

  // disk counts from 1; false when there is no such disk.
  bool Insert(int disk);
  void OpenDoor() { inDrive_ = -1; }
  // The disk after the one last in the drive; after the last, the first.
  void InsertNext();
  int DiskCount() const { return static_cast<int>(disks_.size()); }
  // "A: disk 1/3" or "A: door open".
  std::string Status() const;

 private:
  char letter_;
  std::vector<std::string> folders_;
  std::vector<UniqueFd> disks_;
  int inDrive_ = 0;  // index into disks_, -1 with the door open
  int lastInDrive_ = 0;
};

}  // namespace kt::platform
