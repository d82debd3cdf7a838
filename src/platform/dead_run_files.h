// Files that runs killed outright left behind, where no signal handler
// could remove them: each file's name holds the process that wrote it,
// and one whose process is gone is removed from a directory about to be
// written.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kt::platform {

// pidOf(name): the process a file of ours names, or 0 for any other file.
inline void SweepDeadRunFiles(int directoryFd, long (*pidOf)(const char* name)) {
  int copy = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    long pid = pidOf(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace kt::platform
