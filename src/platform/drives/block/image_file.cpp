// A read-only range of an image file; see image_file.h.
#include "platform/drives/block/image_file.h"

#include <unistd.h>

#include "platform/dos.h"
#include "platform/drives/host/image_io.h"

namespace kt::platform {

// Maps device offsets onto a window of the image file starting at offset_, and refuses both kinds
// of write as write-protected. The object owns fd, so copying is disabled to keep it from being
// closed twice.
ImageFile::ImageFile(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), length_(length) {}

ImageFile::~ImageFile() {
  if (fd_ >= 0) close(fd_);
}

int ImageFile::Read(std::uint64_t offset, void* data, std::size_t size) {
  // Testing offset first keeps the subtraction from wrapping, and offset + size is never formed,
  // so it can't overflow.
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  return ReadImageBytes(fd_, offset_ + offset, data, size);
}

int ImageFile::Write(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

int ImageFile::WriteFresh(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

}  // namespace kt::platform
