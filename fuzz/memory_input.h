// The fuzzers' inputs held in memory: as an archive file, and as a
// member's compressed bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/archives/archive_source.h"
#include "platform/archives/decoder.h"

namespace kt::fuzz {

class MemorySource : public platform::ArchiveSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  int ReadAt(std::uint64_t offset, void* out, std::size_t size, std::size_t& got) const override {
    got = offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    if (got > 0) std::memcpy(out, data_ + offset, got);
    return 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

class MemoryInput : public platform::ByteInput {
 public:
  MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t size) override {
    std::size_t n = std::min(size, size_ - at_);
    std::copy_n(data_ + at_, n, out);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Reads a decoder to its end in chunks of chunk bytes (at most 8191): never
// more than the original size comes out, and only damage ends it early.
inline void DrainDecoder(platform::Decoder& decoder, std::uint64_t original, std::size_t chunk) {
  static std::uint8_t out[8191];
  chunk = std::min(chunk, sizeof out);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    platform::ReadStatus status = decoder.Produce(out, chunk, got);
    KT_FUZZ_CHECK(got <= chunk, "no more than asked for");
    total += got;
    KT_FUZZ_CHECK(total <= original, "no more than the original size");
    if (status != platform::ReadStatus::kOk) {
      KT_FUZZ_CHECK(status == platform::ReadStatus::kDamaged, "only damage ends a read early");
      return;
    }
    if (got == 0) {
      KT_FUZZ_CHECK(total == original, "the end comes at the original size");
      return;
    }
  }
}

}  // namespace kt::fuzz
