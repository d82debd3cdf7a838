// Whole transfers to and from an image file; see image_io.h.
#include "platform/drives/host/image_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"

namespace kt::platform {

// Moves whole blocks between memory and an image at a given offset, leaving the descriptor's own
// file position alone. Both transfers loop until size reaches zero, and hand a failing errno other
// than EINTR to one switch, which turns codes it does not list into a media error.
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
    // If 200 of 512 bytes arrive, the next pread asks for 312 at offset + 200.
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
    // Nothing would advance on a zero count, so retrying could loop for ever.
    if (put == 0) return dos_error::kMediaError;
    in += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace kt::platform
