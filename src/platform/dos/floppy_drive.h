// A floppy drive: a door and a stack of disks (host folders or disk
// images), read-only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"

namespace kt::platform {

struct FloppyDisk {
  std::string name;  // the folder or image as given, for the status line
  std::shared_ptr<Volume> volume;
  bool isImage = false;
};

class FloppyDrive : public DosDrive {
 public:
  // The first disk starts in the drive.
  FloppyDrive(char letter, std::vector<FloppyDisk> disks);

  char Letter() const override { return letter_; }
  int Ready() const override;
  bool ReadOnly() const override { return true; }
  Volume* Media() const override;

  // disk counts from 1; false when there is no such disk.
  bool Insert(int disk);
  void OpenDoor() { inDrive_ = -1; }
  // The disk after the one last in the drive; after the last, the first.
  void InsertNext();
  int DiskCount() const { return static_cast<int>(disks_.size()); }
  // "A: disk 1/3", "A: disk 2/3 disk2.img" or "A: door open".
  std::string Status() const;

 private:
  char letter_;
  std::vector<FloppyDisk> disks_;
  int inDrive_ = 0;  // index into disks_, -1 with the door open
  int lastInDrive_ = 0;
};

}  // namespace kt::platform
