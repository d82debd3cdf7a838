// The watch on the image file; see watched_image.h.
#include "platform/drives/hard_disk/watched_image.h"

#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/drives/host/image_lock.h"

namespace kt::platform {

WatchedImage::WatchedImage(int fd, JournaledImage& inner) : fd_(fd), inner_(inner), last_(Now()) {}

WatchedImage::FileState WatchedImage::Now() const {
  struct stat info {};
  // A file that cannot be looked at counts as changed: nothing is risked.
  if (fstat(fd_, &info) != 0) return {-1, -1, -1, -1, 0};
  return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(info.st_size)};
}

bool WatchedImage::Intruded() {
  if (intruded_) return true;
  if (Now() == last_) return false;
  intruded_ = true;
  // A writer still at it can be named; mtools is gone by now.
  for (const FileWriters::Writer& writer : FindOtherWriters(fd_).writers)
    writers_ += (writers_.empty() ? "" : ", ") + writer.program + " (pid " + std::to_string(writer.pid) + ")";
  return true;
}

template <typename Op>
int WatchedImage::Guarded(Op op) {
  if (Intruded()) return dos_error::kMediaError;
  int rc = op();
  last_ = Now();
  return rc;
}

int WatchedImage::Write(std::uint64_t offset, const void* data, std::size_t size) {
  return Guarded([&] { return inner_.Write(offset, data, size); });
}

int WatchedImage::WriteFresh(std::uint64_t offset, const void* data, std::size_t size) {
  return Guarded([&] { return inner_.WriteFresh(offset, data, size); });
}

int WatchedImage::Commit() {
  return Guarded([&] { return inner_.Commit(); });
}

int WatchedImage::Flush() {
  return Guarded([&] { return inner_.Flush(); });
}

std::string WatchedImage::Intrusion(const std::string& path) {
  if (!Intruded()) return "";
  return path + " was changed by another program during the run" +
         (writers_.empty() ? "" : " (open in " + writers_ + ")") +
         "; this run wrote nothing to it after that, so the installation may be incomplete: check the "
         "image with fsck.fat -n on its FAT file system before using it";
}

}  // namespace kt::platform
