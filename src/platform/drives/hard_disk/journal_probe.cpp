// The journal's place, tried; see journal_probe.h.
#include "platform/drives/hard_disk/journal_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kt::platform {

std::string JournalProblem(const std::string& journalPath) {
  int fd = open(journalPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return "cannot make the journal " + journalPath + ": " + std::strerror(errno) +
           "; make the folder writable or move the image";
  close(fd);
  unlink(journalPath.c_str());
  return "";
}

}  // namespace kt::platform
