// The implode decoder on arbitrary streams: the first byte gives the flags,
// the next three the original size (at most 1 MB), the rest is the stream.
// Never more than the original size comes out, and a stream that ends well
// gives all of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/archives/zip_decoders.h"

namespace {

class MemoryInput : public kt::platform::ByteInput {
 public:
  MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t n = std::min(size, size_ - at_);
    std::copy_n(data_ + at_, n, data);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  auto flags = static_cast<std::uint16_t>(data[0] & 6);
  std::uint64_t originalSize =
      (std::uint64_t{data[1]} | std::uint64_t{data[2]} << 8 | std::uint64_t{data[3]} << 16) %
      ((1u << 20) + 1);
  MemoryInput input(data + 4, size - 4);
  auto decoder = kt::platform::MakeImplodeDecoder(input, originalSize, flags);
  KT_FUZZ_CHECK(decoder != nullptr, "a decoder");
  static std::uint8_t buffer[3000];
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    kt::platform::ReadStatus status = decoder->Produce(buffer, sizeof buffer, got);
    KT_FUZZ_CHECK(got <= sizeof buffer, "no more than asked for");
    total += got;
    KT_FUZZ_CHECK(total <= originalSize, "no more than the original size");
    if (status == kt::platform::ReadStatus::kDamaged) return 0;
    KT_FUZZ_CHECK(status == kt::platform::ReadStatus::kOk, "ok or damaged");
    if (got == 0) break;
  }
  KT_FUZZ_CHECK(total == originalSize, "all of it, when the stream ends well");
  return 0;
}
