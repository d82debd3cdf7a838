// The PC's floppy drives as the person at the machine handles them: open a
// door, put a disk in. Front ends and key scripts act through this.
#pragma once

#include <string>

namespace kt::platform {

class MediaControl {
 public:
  virtual ~MediaControl() = default;
  // Closes drive's door on its disk number (1 = first). False when the
  // drive is no floppy drive or has no such disk.
  virtual bool InsertDisk(char drive, int disk) = 0;
  // Opens the door: no disk. False when the drive is no floppy drive.
  virtual bool OpenDoor(char drive) = 0;
  // Puts the next disk in (after the last, the first again).
  virtual bool NextDisk(char drive) = 0;
  // One short line naming each floppy drive's disk, e.g. "A: disk 2/3".
  virtual std::string MediaStatus() const = 0;
};

}  // namespace kt::platform
