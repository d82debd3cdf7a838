// The shrink decoder on arbitrary bytes: the first four give the original
// size (at most 1 MB), the rest is the compressed stream. It must stop at
// that size, and end in kOk only having produced all of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/archives/zip_decoders.h"

namespace {

using namespace kt::platform;

class MemoryInput : public ByteInput {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint64_t original =
      (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24) % ((1u << 20) + 1);
  MemoryInput input(data + 4, size - 4);
  auto decoder = MakeShrinkDecoder(input, original);
  KT_FUZZ_CHECK(decoder != nullptr, "a decoder is made");
  static std::uint8_t out[8191];
  std::uint64_t total = 0;
  std::size_t chunk = 1 + (size % sizeof out);
  for (;;) {
    std::size_t got = 0;
    ReadStatus status = decoder->Produce(out, chunk, got);
    KT_FUZZ_CHECK(got <= chunk, "no more than asked for");
    total += got;
    KT_FUZZ_CHECK(total <= original, "no more than the original size");
    if (status != ReadStatus::kOk) {
      KT_FUZZ_CHECK(status == ReadStatus::kDamaged, "only damage ends a read early");
      break;
    }
    if (got == 0) {
      KT_FUZZ_CHECK(total == original, "the end comes at the original size");
      break;
    }
  }
  return 0;
}
