// Read-only image devices and the host I/O they share; see image_file.h.
#include "platform/drives/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/drives/image_lock.h"
#include "platform/drives/volume.h"

namespace kt::platform {

int DosErrorFromImageErrno(int hostError) {
  switch (hostError) {
    case 0: return 0;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return dos_error::kWriteProtected;
    case ENOMEM: return dos_error::kOutOfMemory;
    default: return dos_error::kMediaError;
  }
}

int ReadImageBytes(int fd, std::uint64_t offset, void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromImageErrno(errno);
    }
    if (got == 0) return dos_error::kMediaError;  // the file ends early
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

int WriteImageBytes(int fd, std::uint64_t offset, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t put = pwrite(fd, in, size, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromImageErrno(errno);
    }
    if (put == 0) return dos_error::kMediaError;
    in += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

ImageFile::ImageFile(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), length_(length) {}

ImageFile::~ImageFile() {
  if (fd_ >= 0) close(fd_);
}

int ImageFile::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  return ReadImageBytes(fd_, offset_ + offset, data, size);
}

int ImageFile::Write(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

int ImageFile::WriteFresh(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

std::unique_ptr<BlockDevice> OpenFloppyImage(const std::string& path, std::string& problem) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = path + ": not a disk image file";
    close(fd);
    return nullptr;
  }
  if (info.st_size < 512) {
    problem = path + ": too small to be a disk image";
    close(fd);
    return nullptr;
  }
  // Polite only: an emulator holding the image is no reason to refuse
  // reading an install disk.
  LockImage(fd, false);
  return std::make_unique<ImageFile>(fd, 0, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace kt::platform
