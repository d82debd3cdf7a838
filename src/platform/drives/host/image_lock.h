// Locks that keep another program (a PC emulator, a second run) off a disk
// image while a run uses it, and the look for programs that write it
// without a lock.
#pragma once

#include <string>
#include <vector>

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

// Other processes that hold a file open for writing, as /proc shows them:
// emulators that take no lock (DOSBox) write their own cached FAT back.
struct FileWriters {
  struct Writer {
    long pid = 0;
    std::string program;
  };
  std::vector<Writer> writers;
  // Processes of other users that could write the file but whose open
  // files this one may not see; or the look was not possible at all.
  int unseen = 0;
  bool noLook = false;
};
FileWriters FindOtherWriters(int fd);

// "disk.img is open in dosbox (pid 12152): unmount it there first", or ""
// when there is no writer.
std::string WritersProblem(const std::string& path, const FileWriters& found);
// What could not be looked at, or "".
std::string UnseenWritersNotice(const std::string& path, const FileWriters& found);

}  // namespace kt::platform
