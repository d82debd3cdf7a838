// A raw disk image in memory; see memory_image.h.
#include "platform/drives/memory_image.h"

#include <cstring>

#include "platform/dos.h"

namespace kt::platform {

int MemoryImage::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > bytes_->size() || size > bytes_->size() - offset) return dos_error::kMediaError;
  std::memcpy(data, bytes_->data() + offset, size);
  return 0;
}

int MemoryImage::Write(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

int MemoryImage::WriteFresh(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

}  // namespace kt::platform
