// One partition of a disk: a byte range of the device below it, so that a
// file system on it can never read or write outside its partition.
#pragma once

#include <cstdint>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

class PartitionWindow : public BlockDevice {
 public:
  // The bytes [offset, offset + length) of disk, which must outlive it and
  // hold the range.
  PartitionWindow(BlockDevice& disk, std::uint64_t offset, std::uint64_t length)
      : disk_(disk), offset_(offset), length_(length) {}

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return disk_.Writable(); }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  // The disk's step: every partition of the disk shares it.
  int Commit() override { return disk_.Commit(); }

 private:
  bool Within(std::uint64_t offset, std::size_t size) const {
    return offset <= length_ && size <= length_ - offset;
  }

  BlockDevice& disk_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace kt::platform
