// The watch on the image file; see watched_image.h.
#include "platform/drives/hard_disk/watched_image.h"

#include <sys/stat.h>

#include "platform/drives/hard_disk/fsck_commands.h"
#include "platform/drives/host/image_lock.h"

namespace kt::platform {

// Detects writes by others by comparing two fstat snapshots of the image, the stored one and a
// fresh one. The constructor takes the first, Ours replaces it after each write of this run, and
// Unchanged compares without storing. Once a difference is seen, Writers and ForeignWriteProblem
// supply the words for the user.
FileWatch::FileWatch(int fd) : fd_(fd), last_(Now()) {}

FileWatch::FileState FileWatch::Now() const {
  struct stat info {};
  // A file that cannot be looked at counts as changed: nothing is risked.
  if (fstat(fd_, &info) != 0) return {-1, -1, -1, -1, 0};
  // The change time is kept too, since a program can set the modification time back but not this
  // one.
  return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(info.st_size)};
}

// Without this call after our own write, Unchanged would take that write for another program's.
void FileWatch::Ours() { last_ = Now(); }

bool FileWatch::Unchanged() const { return Now() == last_; }

std::string FileWatch::Writers() const {
  std::string writers;
  for (const FileWriters::Writer& writer : FindOtherWriters(fd_).writers)
    writers += (writers.empty() ? "" : ", ") + writer.program + " (pid " + std::to_string(writer.pid) + ")";
  return writers;
}

std::string ForeignWriteProblem(const std::string& path, const std::string& what, const std::string& writers,
                                const std::string& check) {
  return path + " was changed by another program during the run (" + what + ")" +
         (writers.empty() ? "" : ", open in " + writers) +
         "; this run wrote nothing to it after that and undid its last step where the other program had not "
         "written, so the installation may be incomplete: check the other program's files and the image "
         "(" +
         CheckAdvice(check) + ") before using it";
}

}  // namespace kt::platform
