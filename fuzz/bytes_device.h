// The fuzzer's input as a read-only block device: a read outside it is a
// media error, and any write fails the run, since nothing read-only may write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/block/block_device.h"

namespace kt::fuzz {

class BytesDevice : public kt::platform::BlockDevice {
 public:
  BytesDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return false; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    if (offset > size_ || size > size_ - offset) return kt::platform::dos_error::kMediaError;
    std::memcpy(data, data_ + offset, size);
    return 0;
  }
  int Write(std::uint64_t, const void*, std::size_t) override {
    KT_FUZZ_CHECK(false, "a read-only device was written");
    return kt::platform::dos_error::kWriteProtected;
  }
  int WriteFresh(std::uint64_t, const void*, std::size_t) override {
    KT_FUZZ_CHECK(false, "a read-only device was written");
    return kt::platform::dos_error::kWriteProtected;
  }
  int Commit() override { return 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace kt::fuzz
