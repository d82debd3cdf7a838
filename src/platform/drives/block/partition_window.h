// One partition of a disk: a byte range of the device below it, so that a
// file system on it can never read or write outside its partition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

class PartitionWindow : public BlockDevice {
 public:
  // The bytes [offset, offset + length) of disk, which must hold the
  // range; the windows of a disk's partitions share it.
  PartitionWindow(std::shared_ptr<BlockDevice> disk, std::uint64_t offset, std::uint64_t length)
      : disk_(std::move(disk)), offset_(offset), length_(length) {}

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return disk_->Writable(); }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  // The disk's step: every partition of the disk shares it.
  int Commit() override { return disk_->Commit(); }
  int Sync() override { return disk_->Sync(); }
  std::string Whereabouts() override { return disk_->Whereabouts(); }

 private:
  bool Within(std::uint64_t offset, std::size_t size) const {
    return offset <= length_ && size <= length_ - offset;
  }

  std::shared_ptr<BlockDevice> disk_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace kt::platform
