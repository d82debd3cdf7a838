// The implode decoder (ZIP method 6): LZ77 over a 4 K or 8 K window whose
// lengths, distances and (with three trees) literals are coded with
// Shannon-Fano trees carried at the start of the stream.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

constexpr int kMaxCodeBits = 16;
// Codes up to this length are found with one table look-up, longer ones bit
// by bit.
constexpr int kTableBits = 10;
constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;

// Large enough for the 8 K window, so a 4 K stream fits as well. Distances
// reaching before the first byte read the zeros the window starts with: the
// format's description says the data before the output's start is taken as
// zeros.
constexpr std::uint32_t kWindowSize = 8192;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;

// One Shannon-Fano tree. The format builds its codes so that the longest
// code is all zeros; that is the bitwise complement of the canonical code
// that hands the shortest code the zeros instead (for a complete tree), so
// decoding inverts each bit and walks a canonical code.
class Tree {
 public:
  // False unless the lengths (1 to 16) make a complete prefix code.
  bool Build(const std::uint8_t* lengths, int count) {
    std::fill(std::begin(counts_), std::end(counts_), 0);
    for (int symbol = 0; symbol < count; ++symbol) ++counts_[lengths[symbol]];
    int left = 1;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      left = (left << 1) - counts_[length];
      if (left < 0) return false;  // over-subscribed
    }
    if (left != 0) return false;  // incomplete

    int offsets[kMaxCodeBits + 2] = {};
    for (int length = 1; length <= kMaxCodeBits; ++length)
      offsets[length + 1] = offsets[length] + counts_[length];
    std::uint32_t next[kMaxCodeBits + 1] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      code = (code + static_cast<std::uint32_t>(counts_[length - 1])) << 1;
      next[length] = code;
    }
    std::fill(std::begin(table_), std::end(table_), std::uint16_t{0});
    for (int symbol = 0; symbol < count; ++symbol) {
      int length = lengths[symbol];
      sorted_[offsets[length]++] = static_cast<std::uint16_t>(symbol);
      std::uint32_t canonical = next[length]++;
      if (length > kTableBits) continue;
      // The stream's first bit is the code's first (top) bit: index the
      // table by the reversed, complemented code.
      std::uint32_t reversed = 0;
      for (int bit = 0; bit < length; ++bit) reversed |= ((~canonical >> (length - 1 - bit)) & 1u) << bit;
      auto entry = static_cast<std::uint16_t>(symbol << 5 | length);
      for (std::uint32_t index = reversed; index <= kTableMask; index += 1u << length) table_[index] = entry;
    }
    return true;
  }

  // The next symbol from bits (next bit lowest, at least 16 of them, zeros
  // past the input's end); sets length to the bits it took.
  int Decode(std::uint64_t bits, int& length) const {
    std::uint16_t entry = table_[bits & kTableMask];
    if (entry != 0) {
      length = entry & 31;
      return entry >> 5;
    }
    int code = 0, first = 0, index = 0;
    for (length = 1; length <= kMaxCodeBits; ++length) {
      code |= static_cast<int>(~bits >> (length - 1) & 1u);
      if (code - first < counts_[length]) return sorted_[index + code - first];
      index += counts_[length];
      first = (first + counts_[length]) << 1;
      code <<= 1;
    }
    length = kMaxCodeBits;  // unreachable for a complete tree
    return 0;
  }

 private:
  int counts_[kMaxCodeBits + 1] = {};
  std::uint16_t sorted_[256] = {};
  std::uint16_t table_[1u << kTableBits] = {};
};

class ImplodeDecoder : public Decoder {
 public:
  ImplodeDecoder(ByteInput& input, std::uint64_t originalSize, std::uint16_t flags)
      : input_(input),
        left_(originalSize),
        literalTree_((flags & 4) != 0),
        lowDistanceBits_((flags & 2) != 0 ? 7 : 6),
        minimumMatch_(literalTree_ ? 3 : 2) {}

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (damaged_) return ReadStatus::kDamaged;
    if (!started_ && left_ > 0) {
      if (!ReadTrees()) return Damaged(got);
      started_ = true;
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    bool whole = Decode(out, size, got);
    Remember(out, got);
    left_ -= got;
    return whole ? ReadStatus::kOk : Damaged(got);
  }

 private:
  // Bytes already produced in this call go out as good; the damage is
  // reported on the next call.
  ReadStatus Damaged(std::size_t got) {
    damaged_ = true;
    return got > 0 ? ReadStatus::kOk : ReadStatus::kDamaged;
  }

  void Refill() {
    if (bitCount_ > 56) return;
    if constexpr (std::endian::native == std::endian::little) {
      if (size_ - at_ >= 8) {
        // Eight bytes at once; those that do not fit now come again later,
        // at the same bit positions.
        std::uint64_t word;
        std::memcpy(&word, chunk_ + at_, sizeof word);
        bits_ |= word << bitCount_;
        int bytes = (63 - bitCount_) >> 3;
        at_ += static_cast<std::size_t>(bytes);
        bitCount_ += bytes * 8;
        return;
      }
    }
    while (bitCount_ <= 56) {
      if (at_ == size_) {
        if (ended_) return;
        size_ = input_.Read(chunk_, sizeof chunk_);
        failed_ = input_.Failed();
        at_ = 0;
        if (size_ == 0) {
          ended_ = true;
          return;
        }
      }
      bits_ |= static_cast<std::uint64_t>(chunk_[at_++]) << bitCount_;
      bitCount_ += 8;
    }
  }

  // Taking bits the input never had marks the stream as cut short.
  void Consume(int n) {
    if (n > bitCount_) {
      overrun_ = true;
      bits_ = 0;
      bitCount_ = 0;
      return;
    }
    bits_ >>= n;
    bitCount_ -= n;
  }

  std::uint32_t Take(int n) {
    auto value = static_cast<std::uint32_t>(bits_ & ((1u << n) - 1));
    Consume(n);
    return value;
  }

  int TakeSymbol(const Tree& tree) {
    int length = 0;
    int symbol = tree.Decode(bits_, length);
    Consume(length);
    return symbol;
  }

  // A tree as stored: a byte count less one, then bytes each holding a run
  // of equal lengths (high nibble: run less one, low nibble: length less
  // one) for the symbols in order.
  bool ReadTree(Tree& tree, int count) {
    std::uint8_t lengths[256];
    Refill();
    int bytes = static_cast<int>(Take(8)) + 1;
    int filled = 0;
    for (int i = 0; i < bytes; ++i) {
      Refill();
      std::uint32_t byte = Take(8);
      int run = static_cast<int>(byte >> 4) + 1;
      if (filled + run > count) return false;
      std::memset(lengths + filled, static_cast<int>(byte & 15) + 1, static_cast<std::size_t>(run));
      filled += run;
    }
    if (overrun_ || failed_ || filled != count) return false;
    return tree.Build(lengths, count);
  }

  bool ReadTrees() {
    if (literalTree_ && !ReadTree(literals_, 256)) return false;
    return ReadTree(lengths_, 64) && ReadTree(distances_, 64);
  }

  // Fills out[got, size) with literals and matches; a match that runs past
  // size waits in copyLeft_. False when the input ended or failed under a
  // token.
  bool Decode(std::uint8_t* out, std::size_t size, std::size_t& got) {
    // A local count: stores through out could otherwise be its own.
    std::size_t at = got;
    bool whole = true;
    while (at < size) {
      if (copyLeft_ > 0) {
        Copy(out, size, at);
        continue;
      }
      Refill();  // one token takes at most 48 bits
      if (Take(1) != 0) {
        auto byte =
            static_cast<std::uint8_t>(literalTree_ ? TakeSymbol(literals_) : static_cast<int>(Take(8)));
        if (overrun_ || failed_) {
          whole = false;
          break;
        }
        out[at++] = byte;
        continue;
      }
      std::uint32_t low = Take(lowDistanceBits_);
      auto high = static_cast<std::uint32_t>(TakeSymbol(distances_));
      auto length = static_cast<std::uint32_t>(TakeSymbol(lengths_));
      if (length == 63) length += Take(8);
      if (overrun_ || failed_) {
        whole = false;
        break;
      }
      distance_ = ((high << lowDistanceBits_) | low) + 1;
      copyLeft_ = length + static_cast<std::uint32_t>(minimumMatch_);
    }
    got = at;
    return whole;
  }

  // As much of the match as fits: from this call's own output where the
  // distance reaches into it, from the window of earlier calls before that.
  void Copy(std::uint8_t* out, std::size_t size, std::size_t& got) {
    std::size_t n = std::min<std::size_t>(copyLeft_, size - got);
    copyLeft_ -= static_cast<std::uint32_t>(n);
    const std::size_t distance = distance_;
    for (; n > 0 && got < distance; --n, ++got)
      out[got] = window_[(position_ - (distance - got)) & kWindowMask];
    std::uint8_t* to = out + got;
    const std::uint8_t* from = to - distance;
    if (distance >= n) {
      std::memcpy(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];  // overlapping: a run repeats
    }
    got += n;
  }

  // The call's output becomes the window's newest bytes.
  void Remember(const std::uint8_t* out, std::size_t got) {
    if (got >= kWindowSize) {
      std::memcpy(window_, out + got - kWindowSize, kWindowSize);
      position_ = 0;
      return;
    }
    std::size_t first = std::min<std::size_t>(got, kWindowSize - position_);
    std::memcpy(window_ + position_, out, first);
    std::memcpy(window_, out + first, got - first);
    position_ = static_cast<std::uint32_t>((position_ + got) & kWindowMask);
  }

  ByteInput& input_;
  std::uint64_t left_;
  const bool literalTree_;
  const int lowDistanceBits_;
  const int minimumMatch_;
  bool started_ = false;
  bool damaged_ = false;

  std::uint8_t chunk_[4096];
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;  // the input's Failed(), as of its last Read
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  bool overrun_ = false;

  Tree literals_;
  Tree lengths_;
  Tree distances_;

  std::uint8_t window_[kWindowSize] = {};
  std::uint32_t position_ = 0;
  std::uint32_t distance_ = 1;
  std::uint32_t copyLeft_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> MakeImplodeDecoder(ByteInput& input, std::uint64_t originalSize,
                                            std::uint16_t flags) {
  return std::make_unique<ImplodeDecoder>(input, originalSize, flags);
}

}  // namespace kt::platform
