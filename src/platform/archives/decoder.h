// What every decoder of a compression method shares: compressed bytes in,
// original bytes out, in bounded memory whatever the member's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/archives/archive_format.h"

namespace kt::platform {

// A member's compressed bytes, in order, ending at its stored compressed
// size.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Up to size bytes; 0 at the end of the member's data or after a failure.
  virtual std::size_t Read(std::uint8_t* data, std::size_t size) = 0;
  // True when the source could not be read (not merely at its end).
  virtual bool Failed() const = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to size bytes of original data; got 0 with kOk once the original
  // size has been produced. kDamaged for data that cannot be decoded (input
  // ending early included). Never more than the original size in all.
  virtual ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) = 0;
};

// A ByteInput over a range of an ArchiveSource, read through a small buffer.
class SourceRangeInput : public ByteInput {
 public:
  SourceRangeInput(const ArchiveSource& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), offset_(offset), left_(length) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override;
  bool Failed() const override { return failed_; }
  std::uint64_t Left() const { return left_; }

 private:
  const ArchiveSource& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  bool failed_ = false;
};

// Reads bits lowest first, as the ZIP methods store them. Past the end of
// the input every bit is 0 and Overrun() turns true.
class LsbBitReader {
 public:
  explicit LsbBitReader(ByteInput& input) : input_(input) {}
  // n from 0 to 24.
  std::uint32_t Bits(int n) {
    while (count_ < n) {
      buffer_ |= static_cast<std::uint32_t>(NextByte()) << count_;
      count_ += 8;
    }
    std::uint32_t value = buffer_ & ((1u << n) - 1);
    buffer_ >>= n;
    count_ -= n;
    return value;
  }
  // Drops the bits left in the current byte.
  void Align() {
    buffer_ >>= count_ % 8;
    count_ -= count_ % 8;
  }
  bool Overrun() const { return overrun_; }
  bool Failed() const { return input_.Failed(); }

 private:
  std::uint8_t NextByte() {
    if (at_ == size_) {
      size_ = input_.Read(chunk_, sizeof chunk_);
      at_ = 0;
      if (size_ == 0) {
        overrun_ = true;
        return 0;
      }
    }
    return chunk_[at_++];
  }

  ByteInput& input_;
  std::uint8_t chunk_[4096];
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  std::uint32_t buffer_ = 0;
  int count_ = 0;
  bool overrun_ = false;
};

}  // namespace kt::platform
