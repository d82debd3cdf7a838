// Methods 2 to 5, reduce: a byte stream coded against per-byte follower
// sets, which itself holds literal bytes and DLE (144) escapes for copies
// of earlier output; the compression factor (1 to 4) splits an escape's
// byte between length and distance.
#include <algorithm>
#include <array>

#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

constexpr std::uint8_t kDle = 144;
constexpr std::size_t kWindow = 8192;  // the longest distance is 4,096

// Bits of an index into a follower set of n bytes (n > 0).
int IndexBits(int n) {
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

class ReduceDecoder : public Decoder {
 public:
  ReduceDecoder(ByteInput& input, std::uint64_t originalSize, int factor)
      : bits_(input), left_(originalSize), factor_(factor), lengthMask_(0xFF >> factor) {}

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (damaged_) return ReadStatus::kDamaged;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (want > 0 && !loaded_ && !LoadFollowers()) return Fail(got);
    while (got < want) {
      if (copyLeft_ > 0) {
        std::uint8_t byte = window_[(at_ - distance_) % kWindow];
        Emit(out, got, byte);
        --copyLeft_;
        continue;
      }
      int c = NextByte();
      if (c < 0) return Fail(got);
      auto byte = static_cast<std::uint8_t>(c);
      switch (state_) {
        case 0:
          if (byte == kDle) {
            state_ = 1;
          } else {
            Emit(out, got, byte);
          }
          break;
        case 1:
          if (byte == 0) {
            Emit(out, got, kDle);
            state_ = 0;
          } else {
            escape_ = byte;
            length_ = byte & lengthMask_;
            state_ = length_ == lengthMask_ ? 2 : 3;
          }
          break;
        case 2:
          length_ += byte;
          state_ = 3;
          break;
        default:
          // Distances reaching before the first byte read zeros, as the
          // window starts out zeroed.
          distance_ = static_cast<std::size_t>(((escape_ >> (8 - factor_)) << 8) + byte + 1);
          copyLeft_ = static_cast<std::uint32_t>(length_) + 3;
          state_ = 0;
          break;
      }
    }
    left_ -= got;
    return ReadStatus::kOk;
  }

 private:
  ReadStatus Fail(std::size_t& got) {
    damaged_ = true;
    got = 0;
    return ReadStatus::kDamaged;
  }

  void Emit(std::uint8_t* out, std::size_t& got, std::uint8_t byte) {
    window_[at_ % kWindow] = byte;
    ++at_;
    out[got++] = byte;
  }

  // The follower sets, last byte value first.
  bool LoadFollowers() {
    for (int j = 255; j >= 0; --j) {
      int n = static_cast<int>(bits_.Bits(6));
      if (n > 32) return false;
      count_[j] = static_cast<std::uint8_t>(n);
      for (int i = 0; i < n; ++i) followers_[j][i] = static_cast<std::uint8_t>(bits_.Bits(8));
    }
    loaded_ = true;
    return !bits_.Overrun();
  }

  // The next byte of the inner stream; -1 when the input ends or is wrong.
  int NextByte() {
    int n = count_[last_];
    int byte;
    if (n == 0 || bits_.Bits(1) == 1) {
      byte = static_cast<int>(bits_.Bits(8));
    } else {
      int index = static_cast<int>(bits_.Bits(IndexBits(n)));
      if (index >= n) return -1;
      byte = followers_[last_][index];
    }
    if (bits_.Overrun()) return -1;
    last_ = static_cast<std::uint8_t>(byte);
    return byte;
  }

  LsbBitReader bits_;
  std::uint64_t left_;
  int factor_;
  int lengthMask_;
  bool loaded_ = false;
  bool damaged_ = false;
  std::array<std::array<std::uint8_t, 32>, 256> followers_{};
  std::array<std::uint8_t, 256> count_{};
  std::uint8_t last_ = 0;
  int state_ = 0;
  std::uint8_t escape_ = 0;
  int length_ = 0;
  std::size_t distance_ = 0;
  std::uint32_t copyLeft_ = 0;
  std::array<std::uint8_t, kWindow> window_{};
  std::size_t at_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> MakeReduceDecoder(ByteInput& input, std::uint64_t originalSize, int factor) {
  if (factor < 1 || factor > 4) return nullptr;
  return std::make_unique<ReduceDecoder>(input, originalSize, factor);
}

}  // namespace kt::platform
