// Where a hard-disk image file went; see hard_disk_file.h.
#include "platform/drives/hard_disk/hard_disk_file.h"

#include <sys/stat.h>

namespace kt::platform {

std::string HardDiskFile::Whereabouts() {
  struct stat opened {
  }, named{};
  if (fstat(fd_.get(), &opened) != 0) return "";
  // The name alone proves nothing: a file renamed over the image has the same path but another
  // inode. Only when device and inode both match is the journal asked about other programs'
  // writes.
  if (stat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    return journal_->Intrusion(path_, check_);
  return path_ +
         " was replaced or removed during the run: what was written went into the file that was there "
         "before, which that name no longer leads to; run again on the image as it is now";
}

}  // namespace kt::platform
