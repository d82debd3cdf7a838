// Method 0: the member's bytes as they are.
#include <algorithm>

#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

class StoredDecoder : public Decoder {
 public:
  StoredDecoder(ByteInput& input, std::uint64_t originalSize) : input_(input), left_(originalSize) {}

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (left_ == 0 || size == 0) return ReadStatus::kOk;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    while (got < want) {
      std::size_t n = input_.Read(out + got, want - got);
      if (n == 0) return ReadStatus::kDamaged;  // the data ends before the original size
      got += n;
    }
    left_ -= got;
    return ReadStatus::kOk;
  }

 private:
  ByteInput& input_;
  std::uint64_t left_;
};

}  // namespace

std::unique_ptr<Decoder> MakeStoredDecoder(ByteInput& input, std::uint64_t originalSize) {
  return std::make_unique<StoredDecoder>(input, originalSize);
}

}  // namespace kt::platform
