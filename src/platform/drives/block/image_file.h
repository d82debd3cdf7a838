// A byte range of an image file on the host as a block device, read only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// A range of an image file that is never written. Owns fd (opened
// O_RDONLY|O_CLOEXEC) and closes it.
class ImageFile : public BlockDevice {
 public:
  ImageFile(int fd, std::uint64_t offset, std::uint64_t length);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return false; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override { return 0; }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace kt::platform
