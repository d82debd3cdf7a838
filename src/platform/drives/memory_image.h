// A raw disk image held in memory (a member read out of a container), as
// a read-only block device.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/block_device.h"

namespace kt::platform {

class MemoryImage : public BlockDevice {
 public:
  explicit MemoryImage(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t Size() const override { return bytes_->size(); }
  bool Writable() const override { return false; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override { return 0; }

 private:
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace kt::platform
