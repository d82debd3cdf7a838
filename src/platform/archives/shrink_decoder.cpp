// Method 1, shrink: LZW with codes of 9 to 13 bits whose size the encoder
// raises (256 then 1) and whose table it thins out by dropping its leaves
// (256 then 2); freed codes are reused lowest first.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

constexpr int kCodes = 8192;
constexpr int kControl = 256;
constexpr int kFirstFree = 257;
constexpr int kMaxBits = 13;

class ShrinkDecoder : public Decoder {
 public:
  ShrinkDecoder(ByteInput& input, std::uint64_t originalSize) : bits_(input), left_(originalSize) {
    for (int code = 0; code < kControl; ++code) {
      parent_[code] = -1;
      value_[code] = static_cast<std::uint8_t>(code);
      used_[code] = true;
    }
    used_[kControl] = true;  // never a string
  }

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (damaged_) return ReadStatus::kDamaged;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    while (got < want) {
      if (pendingAt_ == kCodes && !DecodeCode()) {
        damaged_ = true;
        got = 0;
        return ReadStatus::kDamaged;
      }
      std::size_t n = std::min<std::size_t>(want - got, static_cast<std::size_t>(kCodes - pendingAt_));
      std::memcpy(out + got, pending_.data() + pendingAt_, n);
      pendingAt_ += static_cast<int>(n);
      got += n;
    }
    left_ -= got;
    return ReadStatus::kOk;
  }

 private:
  // Reads codes up to the next string and puts it at the end of pending_.
  bool DecodeCode() {
    for (;;) {
      int code = static_cast<int>(bits_.Bits(codeBits_));
      if (bits_.Overrun()) return false;
      if (code == kControl) {
        int command = static_cast<int>(bits_.Bits(codeBits_));
        if (bits_.Overrun()) return false;
        if (command == 1) {
          if (codeBits_ == kMaxBits) return false;
          ++codeBits_;
        } else if (command == 2) {
          ClearLeaves();
        } else {
          return false;
        }
        continue;
      }
      if (previous_ < 0) {
        // The first code has nothing before it to extend.
        if (code >= kControl) return false;
        pendingAt_ = kCodes - 1;
        pending_[kCodes - 1] = static_cast<std::uint8_t>(code);
        previous_ = code;
        return true;
      }
      if (!used_[code]) {
        // A string the encoder made from the previous one and its own first
        // byte: the code it is about to get is the only one it can use.
        if (code != nextFree_) return false;
        if (!Unpack(previous_)) return false;
        Add(previous_, pending_[static_cast<std::size_t>(pendingAt_)]);
        if (!Unpack(code)) return false;
      } else {
        // The previous string extended by this one's first byte.
        if (!Unpack(code)) return false;
        Add(previous_, pending_[static_cast<std::size_t>(pendingAt_)]);
      }
      previous_ = code;
      return true;
    }
  }

  // The string of code into the end of pending_; false for a chain that
  // loops (only damaged input makes one).
  bool Unpack(int code) {
    int at = kCodes;
    while (code >= 0) {
      if (at == 0) return false;
      pending_[static_cast<std::size_t>(--at)] = value_[code];
      code = parent_[code];
    }
    pendingAt_ = at;
    return true;
  }

  void Add(int parent, std::uint8_t value) {
    if (nextFree_ >= kCodes) return;
    parent_[nextFree_] = static_cast<std::int16_t>(parent);
    value_[nextFree_] = value;
    used_[nextFree_] = true;
    do ++nextFree_;
    while (nextFree_ < kCodes && used_[nextFree_]);
  }

  // Frees every code that no other code extends.
  void ClearLeaves() {
    std::array<bool, kCodes> isParent{};
    for (int code = kFirstFree; code < kCodes; ++code)
      if (used_[code] && parent_[code] >= 0) isParent[parent_[code]] = true;
    for (int code = kFirstFree; code < kCodes; ++code)
      if (!isParent[code]) used_[code] = false;
    nextFree_ = kFirstFree;
    while (nextFree_ < kCodes && used_[nextFree_]) ++nextFree_;
  }

  LsbBitReader bits_;
  std::uint64_t left_;
  std::array<std::int16_t, kCodes> parent_{};
  std::array<std::uint8_t, kCodes> value_{};
  std::array<bool, kCodes> used_{};
  // The string being handed out: pending_[pendingAt_..kCodes).
  std::array<std::uint8_t, kCodes> pending_{};
  int pendingAt_ = kCodes;
  int codeBits_ = 9;
  int previous_ = -1;
  int nextFree_ = kFirstFree;
  bool damaged_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeShrinkDecoder(ByteInput& input, std::uint64_t originalSize) {
  return std::make_unique<ShrinkDecoder>(input, originalSize);
}

}  // namespace kt::platform
