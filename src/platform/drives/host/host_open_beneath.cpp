// Opening beneath a folder with the kernel's own confinement (openat2).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/drives/host/host_folder.h"

namespace kt::platform {

// The kernel itself refuses links and paths that climb out of dirFd; out changes only on success,
// and failure returns an errno value.
int OpenBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, UniqueFd& out) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 answers EINVAL to a mode given without O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const std::string& path = relative.empty() ? std::string(".") : relative;
  long fd = syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    out = UniqueFd(static_cast<int>(fd));
    return 0;
  }
  int error = errno;
  // A kernel without openat2 gives ENOSYS; ENOENT, for one, skips the walk.
  if (error == ENOSYS || error == EPERM || error == EINVAL)
    return OpenBeneathByWalk(dirFd, relative, flags, mode, out);
  return error;
}

}  // namespace kt::platform
