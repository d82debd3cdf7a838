// Locks that keep another program (a PC emulator, a second run) off a disk
// image while a run uses it.
#pragma once

#include <string>

namespace kt::platform {

enum class ImageLockResult {
  kLocked,       // held until fd's open file description is closed
  kInUse,        // another program holds a conflicting lock
  kUnsupported,  // the file system keeps no locks
};

// An open-file-description lock (F_OFD_SETLK) over the whole file, write or
// read, and an flock() of the same kind, since tools lock either way and
// Linux keeps the two apart. Never waits.
ImageLockResult LockImage(int fd, bool exclusive);

// "disk.img is in use by another program (locked)".
std::string InUseProblem(const std::string& path);

}  // namespace kt::platform
