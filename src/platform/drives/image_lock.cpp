// Whole-file locks on disk images; see image_lock.h.
#include "platform/drives/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace kt::platform {

namespace {

bool IsConflict(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

}  // namespace

ImageLockResult LockImage(int fd, bool exclusive) {
  struct flock range {};
  range.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end of the file, however it grows
  int result;
  do result = fcntl(fd, F_OFD_SETLK, &range);
  while (result != 0 && errno == EINTR);
  if (result != 0) return IsConflict(errno) ? ImageLockResult::kInUse : ImageLockResult::kUnsupported;

  do result = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0 && IsConflict(errno)) {
    range.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &range);
    return ImageLockResult::kInUse;
  }
  return ImageLockResult::kLocked;
}

std::string InUseProblem(const std::string& path) { return path + " is in use by another program (locked)"; }

}  // namespace kt::platform
