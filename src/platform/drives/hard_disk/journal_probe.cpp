// The journal's place, tried; see journal_probe.h.
#include "platform/drives/hard_disk/journal_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kt::platform {

std::string JournalProblem(const std::string& journalPath) {
  int fd = open(journalPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return "cannot make the journal " + journalPath + ": " + std::strerror(errno) +
           "; make the folder writable or move the image";
  // Removed while the name still leads to the file made here.
  struct stat made {
  }, named{};
  if (fstat(fd, &made) == 0 && lstat(journalPath.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
      made.st_ino == named.st_ino)
    unlink(journalPath.c_str());
  close(fd);
  return "";
}

}  // namespace kt::platform
