// ARJ's decoders: methods 1 to 3 (a sliding dictionary whose literals,
// lengths and positions are Huffman coded in blocks) and method 4 (the same
// dictionary with plain unary-prefixed length and position codes). Bits are
// read most significant first. Only the window is kept in memory.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/archives/arj_decoders.h"
#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

// 64 KB covers every distance the position codes can express, so no code
// can reach outside the window; references before the first byte are caught
// separately.
constexpr std::uint32_t kWindowSize = 1u << 16;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;
constexpr int kThreshold = 3;  // shortest match

// Methods 1-3.
constexpr int kLiteralAlphabet = 510;  // 256 literals and 254 lengths (3..256)
constexpr int kPositionAlphabet = 17;
constexpr int kLengthAlphabet = 19;  // the code of the literal table's code lengths
constexpr int kPositionBits = 5;
constexpr int kLengthCountBits = 5;
constexpr int kLiteralCountBits = 9;
constexpr int kMaxCodeLength = 16;

// Method 4: unary prefix widths.
constexpr int kFastPositionFirst = 9;
constexpr int kFastPositionLast = 13;
constexpr int kFastLengthLast = 7;

// Most significant bit first. Past the end of the input it yields 0 bits and
// Overrun() turns true once any of them has been consumed.
class MsbBitReader {
 public:
  explicit MsbBitReader(ByteInput& input) : input_(input) {}

  std::uint32_t Peek16() {
    if (count_ < 16) Fill();
    return static_cast<std::uint32_t>(buffer_ >> (count_ - 16)) & 0xFFFF;
  }
  void Skip(int n) {
    count_ -= n;
    consumed_ += static_cast<std::uint64_t>(n);
  }
  // n from 0 to 16.
  std::uint32_t Bits(int n) {
    if (n == 0) return 0;
    std::uint32_t value = Peek16() >> (16 - n);
    Skip(n);
    return value;
  }
  bool Overrun() const { return consumed_ > realBits_; }
  bool Failed() const { return input_.Failed(); }

 private:
  void Fill() {
    while (count_ <= 56) {
      if (at_ == size_) {
        size_ = atEnd_ ? 0 : input_.Read(chunk_.data(), chunk_.size());
        at_ = 0;
        if (size_ == 0) {
          atEnd_ = true;
          buffer_ <<= 8;
          count_ += 8;
          continue;
        }
      }
      buffer_ = (buffer_ << 8) | chunk_[at_++];
      count_ += 8;
      realBits_ += 8;
    }
  }

  ByteInput& input_;
  std::array<std::uint8_t, 4096> chunk_{};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool atEnd_ = false;
  std::uint64_t buffer_ = 0;  // the low count_ bits are unread
  int count_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t realBits_ = 0;
};

// A canonical Huffman code (shorter codes first, symbols in order within a
// length), decoded through a direct table of the first tableBits bits and a
// search by length for longer codes.
template <int kSymbols, int kTableBits>
class HuffmanCode {
 public:
  // A code of one symbol that takes no bits.
  void SetConstant(int symbol) {
    constant_ = true;
    constantSymbol_ = static_cast<std::uint16_t>(symbol);
  }

  // False when the lengths do not make a complete prefix code.
  bool Build(const std::uint8_t* lengths, int count) {
    constant_ = false;
    std::array<int, kMaxCodeLength + 1> perLength{};
    for (int s = 0; s < count; ++s) {
      if (lengths[s] > kMaxCodeLength) return false;
      ++perLength[lengths[s]];
    }
    perLength[0] = 0;
    // Codes as 16-bit left-aligned values: a complete code fills 2^16.
    std::uint32_t next = 0;
    std::array<std::uint32_t, kMaxCodeLength + 2> start{};
    int offset = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      start[len] = next;
      first_[len] = next >> (16 - len);
      offset_[len] = offset;
      count_[len] = perLength[len];
      offset += perLength[len];
      next += static_cast<std::uint32_t>(perLength[len]) << (16 - len);
    }
    if (next != (1u << 16)) return false;
    std::array<int, kMaxCodeLength + 1> placed{};
    for (int s = 0; s < count; ++s) {
      int len = lengths[s];
      if (len == 0) continue;
      sorted_[static_cast<std::size_t>(offset_[len] + placed[len]++)] = static_cast<std::uint16_t>(s);
    }
    // Short codes fill their span of the table; a long code's prefix entry
    // sends the decoder to the search.
    std::fill(table_.begin(), table_.end(), Entry{0, 0});
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      for (int k = 0; k < count_[len]; ++k) {
        if (len > kTableBits) continue;  // its prefix entry stays 0
        std::uint32_t code16 = start[len] + (static_cast<std::uint32_t>(k) << (16 - len));
        std::uint32_t index = code16 >> (16 - kTableBits);
        std::uint32_t span = 1u << (kTableBits - len);
        for (std::uint32_t j = 0; j < span; ++j)
          table_[index + j] =
              Entry{sorted_[static_cast<std::size_t>(offset_[len] + k)], static_cast<std::uint8_t>(len)};
      }
    }
    return true;
  }

  int Decode(MsbBitReader& bits) const {
    if (constant_) return constantSymbol_;
    std::uint32_t peek = bits.Peek16();
    const Entry& entry = table_[peek >> (16 - kTableBits)];
    if (entry.length != 0) {
      bits.Skip(entry.length);
      return entry.symbol;
    }
    for (int len = kTableBits + 1; len <= kMaxCodeLength; ++len) {
      std::uint32_t code = peek >> (16 - len);
      std::uint32_t rank = code - first_[len];
      if (code >= first_[len] && rank < static_cast<std::uint32_t>(count_[len])) {
        bits.Skip(len);
        return sorted_[static_cast<std::size_t>(offset_[len]) + rank];
      }
    }
    return -1;  // cannot happen for a complete code
  }

 private:
  struct Entry {
    std::uint16_t symbol;
    std::uint8_t length;  // 0: longer than the table
  };
  std::array<Entry, (1u << kTableBits)> table_{};
  std::array<std::uint16_t, kSymbols> sorted_{};
  std::array<std::uint32_t, kMaxCodeLength + 1> first_{};
  std::array<int, kMaxCodeLength + 1> offset_{};
  std::array<int, kMaxCodeLength + 1> count_{};
  bool constant_ = false;
  std::uint16_t constantSymbol_ = 0;
};

class ArjDecoder : public Decoder {
 public:
  ArjDecoder(ByteInput& input, std::uint64_t originalSize, int method)
      : bits_(input), originalSize_(originalSize), fast_(method == 4) {}

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (damaged_) return ReadStatus::kDamaged;
    std::uint8_t* const window = window_.data();
    while (got < size && produced_ < originalSize_) {
      if (copyLeft_ > 0) {
        std::uint64_t n = std::min<std::uint64_t>({copyLeft_, size - got, originalSize_ - produced_});
        for (std::uint64_t k = 0; k < n; ++k) {
          std::uint8_t byte = window[(position_ - distance_) & kWindowMask];
          window[position_ & kWindowMask] = byte;
          ++position_;
          out[got++] = byte;
        }
        copyLeft_ -= static_cast<std::uint32_t>(n);
        produced_ += n;
        continue;
      }
      if (!(fast_ ? NextFast() : NextHuffman())) return Damaged(got);
      if (copyLeft_ == 0) {
        window[position_ & kWindowMask] = literal_;
        ++position_;
        out[got++] = literal_;
        ++produced_;
      } else if (distance_ > position_) {
        return Damaged(got);  // before the first byte
      }
    }
    if (bits_.Overrun() || bits_.Failed()) return Damaged(got);
    return ReadStatus::kOk;
  }

 private:
  ReadStatus Damaged(std::size_t& got) {
    damaged_ = true;
    got = 0;
    return ReadStatus::kDamaged;
  }

  // One literal (copyLeft_ 0) or one match (copyLeft_, distance_).
  bool NextHuffman() {
    if (blockLeft_ == 0) {
      blockLeft_ = bits_.Bits(16);
      if (blockLeft_ == 0 || !ReadLengthCode() || !ReadLiteralCode() ||
          !ReadPositionCode(kPositionAlphabet, kPositionBits))
        return false;
    }
    --blockLeft_;
    int symbol = literalCode_.Decode(bits_);
    if (symbol < 0 || bits_.Overrun()) return false;
    if (symbol < 256) {
      literal_ = static_cast<std::uint8_t>(symbol);
      return true;
    }
    int slot = positionCode_.Decode(bits_);
    if (slot < 0) return false;
    std::uint32_t back = slot == 0 ? 0 : (1u << (slot - 1)) + bits_.Bits(slot - 1);
    copyLeft_ = static_cast<std::uint32_t>(symbol - 256 + kThreshold);
    distance_ = back + 1;
    return !bits_.Overrun();
  }

  // A code length as the length and position tables send it: three bits,
  // 7 continuing in unary.
  bool ReadShortLength(std::uint8_t& length) {
    std::uint32_t peek = bits_.Peek16();
    std::uint32_t value = peek >> 13;
    if (value == 7) {
      for (std::uint32_t mask = 1u << 12; (peek & mask) != 0; mask >>= 1) {
        ++value;
        if (value > kMaxCodeLength) return false;
      }
      bits_.Skip(static_cast<int>(value) - 3);
    } else {
      bits_.Skip(3);
    }
    length = static_cast<std::uint8_t>(value);
    return true;
  }

  // The code that sends the literal table's lengths: after its third length,
  // two bits of zero lengths follow.
  bool ReadLengthCode() {
    int n = static_cast<int>(bits_.Bits(kLengthCountBits));
    std::array<std::uint8_t, kLengthAlphabet> lengths{};
    if (n == 0) {
      int symbol = static_cast<int>(bits_.Bits(kLengthCountBits));
      if (symbol >= kLengthAlphabet) return false;
      lengthCode_.SetConstant(symbol);
      return !bits_.Overrun();
    }
    if (n > kLengthAlphabet) return false;
    int i = 0;
    while (i < n) {
      if (!ReadShortLength(lengths[static_cast<std::size_t>(i)])) return false;
      ++i;
      if (i == 3) {
        int zeros = static_cast<int>(bits_.Bits(2));
        if (i + zeros > kLengthAlphabet) return false;
        i += zeros;  // already 0
      }
    }
    return !bits_.Overrun() && lengthCode_.Build(lengths.data(), kLengthAlphabet);
  }

  bool ReadPositionCode(int alphabet, int countBits) {
    int n = static_cast<int>(bits_.Bits(countBits));
    if (n == 0) {
      int symbol = static_cast<int>(bits_.Bits(countBits));
      if (symbol >= alphabet) return false;
      positionCode_.SetConstant(symbol);
      return !bits_.Overrun();
    }
    if (n > alphabet) return false;
    std::array<std::uint8_t, kPositionAlphabet> lengths{};
    for (int i = 0; i < n; ++i)
      if (!ReadShortLength(lengths[static_cast<std::size_t>(i)])) return false;
    return !bits_.Overrun() && positionCode_.Build(lengths.data(), alphabet);
  }

  bool ReadLiteralCode() {
    int n = static_cast<int>(bits_.Bits(kLiteralCountBits));
    if (n == 0) {
      int symbol = static_cast<int>(bits_.Bits(kLiteralCountBits));
      if (symbol >= kLiteralAlphabet) return false;
      literalCode_.SetConstant(symbol);
      return !bits_.Overrun();
    }
    if (n > kLiteralAlphabet) return false;
    std::array<std::uint8_t, kLiteralAlphabet> lengths{};
    int i = 0;
    while (i < n) {
      int symbol = lengthCode_.Decode(bits_);
      if (symbol < 0) return false;
      if (symbol <= 2) {
        int zeros = symbol == 0   ? 1
                    : symbol == 1 ? static_cast<int>(bits_.Bits(4)) + 3
                                  : static_cast<int>(bits_.Bits(kLiteralCountBits)) + 20;
        if (i + zeros > kLiteralAlphabet) return false;
        i += zeros;  // already 0
      } else {
        lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol - 2);
      }
      if (bits_.Overrun()) return false;
    }
    return literalCode_.Build(lengths.data(), kLiteralAlphabet);
  }

  // Ones up to a zero or up to last - first of them; each one adds a power
  // of two to the base, then a field of the reached width follows.
  std::uint32_t UnaryPrefixed(int first, int last) {
    std::uint32_t base = 0;
    int width = first;
    while (width < last && bits_.Bits(1) != 0) {
      base += 1u << width;
      ++width;
    }
    return base + bits_.Bits(width);
  }

  bool NextFast() {
    std::uint32_t length = UnaryPrefixed(0, kFastLengthLast);
    if (length == 0) {
      literal_ = static_cast<std::uint8_t>(bits_.Bits(8));
    } else {
      copyLeft_ = length - 1 + kThreshold;
      distance_ = UnaryPrefixed(kFastPositionFirst, kFastPositionLast) + 1;
    }
    return !bits_.Overrun();
  }

  MsbBitReader bits_;
  std::uint64_t originalSize_;
  bool fast_;
  bool damaged_ = false;
  std::uint64_t produced_ = 0;
  std::uint64_t position_ = 0;  // bytes written to the window in all
  std::uint32_t copyLeft_ = 0;
  std::uint64_t distance_ = 0;
  std::uint8_t literal_ = 0;
  std::uint32_t blockLeft_ = 0;
  HuffmanCode<kLengthAlphabet, 8> lengthCode_;
  HuffmanCode<kLiteralAlphabet, 12> literalCode_;
  HuffmanCode<kPositionAlphabet, 8> positionCode_;
  std::array<std::uint8_t, kWindowSize> window_{};
};


}  // namespace

std::unique_ptr<Decoder> MakeArjDecoder(ByteInput& input, std::uint64_t originalSize, int method) {
  if (method == 0) return MakeStoredDecoder(input, originalSize);
  if (method < 1 || method > 4) return nullptr;
  return std::make_unique<ArjDecoder>(input, originalSize, method);
}

}  // namespace kt::platform
