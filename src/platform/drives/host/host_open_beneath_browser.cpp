// Opening beneath a folder in the browser: its file system has no openat2,
// so every open walks one component at a time.
#include "platform/drives/host/host_folder.h"

namespace kt::platform {

int OpenBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, UniqueFd& out) {
  return OpenBeneathByWalk(dirFd, relative, flags, mode, out);
}

}  // namespace kt::platform
