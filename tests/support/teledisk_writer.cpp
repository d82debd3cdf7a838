// Teledisk images for tests; see teledisk_writer.h.
#include "support/teledisk_writer.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kt::test {
namespace {

// CRC-16 with polynomial 0xA097, as Teledisk computes it over its headers.
std::uint16_t Crc(const std::string& bytes, std::size_t from, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t k = from; k < from + length; ++k) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[k]) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

void PutU16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The adaptive Huffman code of literals (0-255) and match lengths
// (256-313), rebuilt as the decoder rebuilds it after each symbol.
class AdaptiveCode {
 public:
  static constexpr int kThreshold = 2;
  static constexpr int kMaxMatch = 60;
  static constexpr int kSymbols = 256 - kThreshold + kMaxMatch;
  static constexpr int kNodes = 2 * kSymbols - 1;
  static constexpr int kRoot = kNodes - 1;
  static constexpr unsigned kMaxFrequency = 0x8000;

  AdaptiveCode() {
    for (int i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + kNodes;
      parent_[i + kNodes] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  // The bits of symbol's code, root first, as (count, bits in the top).
  std::pair<int, std::uint32_t> Code(int symbol) const {
    std::uint32_t bits = 0;
    int count = 0;
    for (int k = parent_[symbol + kNodes]; k != kRoot; k = parent_[k]) {
      bits >>= 1;
      if (k & 1) bits |= 0x80000000u;
      ++count;
    }
    return {count, bits};
  }

  void Update(int symbol) {
    if (freq_[kRoot] == kMaxFrequency) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        int i = son_[c];
        parent_[i] = l;
        if (i < kNodes) parent_[i + 1] = l;
        int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < kNodes) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

 private:
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i)
      if (son_[i] >= kNodes) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      unsigned f = freq_[i] + freq_[i + 1];
      freq_[n] = f;
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
      int k = son_[i];
      parent_[k] = i;
      if (k < kNodes) parent_[k + 1] = i;
    }
  }

  std::array<unsigned, kNodes + 1> freq_{};
  std::array<int, kNodes + kSymbols> parent_{};
  std::array<int, kNodes> son_{};
};

class BitWriter {
 public:
  // The top count bits of bits, first bit first.
  void Put(int count, std::uint32_t bits) {
    for (int k = 0; k < count; ++k) {
      byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((bits >> (31 - k)) & 1));
      if (++filled_ == 8) {
        out_ += static_cast<char>(byte_);
        byte_ = 0;
        filled_ = 0;
      }
    }
  }
  // Padded as readers expect: some read ahead a byte or two past the last code.
  std::string Finish() {
    if (filled_ > 0) out_ += static_cast<char>(byte_ << (8 - filled_));
    filled_ = 0;
    return out_ + std::string(4, '\0');
  }

 private:
  std::string out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

// The fixed code of a position's upper six bits: lengths 3 to 8, codes in
// order.
std::pair<int, std::uint32_t> PositionCode(unsigned upper) {
  static const std::array<std::pair<int, unsigned>, 64> table = [] {
    std::array<std::pair<int, unsigned>, 64> codes{};
    const int counts[] = {1, 3, 8, 12, 24, 16};  // codes of 3, 4, ... 8 bits
    unsigned code = 0;
    int index = 0;
    for (int length = 3; length <= 8; ++length) {
      for (int k = 0; k < counts[length - 3]; ++k) codes[index++] = {length, code++};
      code <<= 1;
    }
    return codes;
  }();
  auto [length, code] = table[upper];
  return {length, static_cast<std::uint32_t>(code) << (32 - length)};
}

}  // namespace

std::string TelediskCompress(const std::string& data) {
  constexpr std::size_t kWindow = 4096 - AdaptiveCode::kMaxMatch;  // never into the unwritten part
  AdaptiveCode code;
  BitWriter out;
  auto symbol = [&](int s) {
    auto [count, bits] = code.Code(s);
    out.Put(count, bits);
    code.Update(s);
  };
  // Candidates by their first three bytes, newest last.
  std::vector<std::vector<std::size_t>> chains(1 << 16);
  auto hash = [&](std::size_t at) {
    return (static_cast<std::uint8_t>(data[at]) << 8 ^ static_cast<std::uint8_t>(data[at + 1]) << 4 ^
            static_cast<std::uint8_t>(data[at + 2])) &
           0xFFFF;
  };
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t bestLength = 0, bestFrom = 0;
    if (data.size() - at > AdaptiveCode::kThreshold) {
      auto& chain = chains[hash(at)];
      int tried = 0;
      for (auto it = chain.rbegin(); it != chain.rend() && tried < 64; ++it, ++tried) {
        std::size_t from = *it;
        if (at - from > kWindow) break;
        std::size_t length = 0;
        while (length < AdaptiveCode::kMaxMatch && at + length < data.size() &&
               data[from + length] == data[at + length])
          ++length;
        if (length > bestLength) {
          bestLength = length;
          bestFrom = from;
        }
      }
    }
    std::size_t step = 1;
    if (bestLength > AdaptiveCode::kThreshold) {
      symbol(static_cast<int>(255 - AdaptiveCode::kThreshold + bestLength));
      const unsigned distance = static_cast<unsigned>(at - bestFrom - 1);
      auto [length, bits] = PositionCode(distance >> 6);
      out.Put(length, bits);
      out.Put(6, static_cast<std::uint32_t>(distance & 0x3F) << 26);
      step = bestLength;
    } else {
      symbol(static_cast<std::uint8_t>(data[at]));
    }
    for (std::size_t k = 0; k < step; ++k, ++at)
      if (data.size() - at > AdaptiveCode::kThreshold) chains[hash(at)].push_back(at);
  }
  return out.Finish();
}

std::string WriteTeledisk(const std::string& raw, const TelediskLayout& layout) {
  constexpr std::size_t kSector = 512;
  if (raw.size() != static_cast<std::size_t>(layout.cylinders * layout.heads * layout.sectors) * kSector)
    throw std::invalid_argument("the raw image does not fill the layout");
  std::string header = layout.advanced ? "td" : "TD";
  header += '\0';                                             // volume sequence
  header += '\x2A';                                           // set check
  header += '\x15';                                           // version 2.1
  header += static_cast<char>(layout.sectors >= 15 ? 2 : 0);  // 500 or 250 kbps
  header += static_cast<char>(layout.sectors >= 15 ? 4 : 1);  // drive type
  header += '\0';                                             // no comment block
  header += '\0';                                             // every sector kept
  header += static_cast<char>(layout.heads);
  PutU16(header, Crc(header, 0, 10));

  std::string body;
  for (int cylinder = 0; cylinder < layout.cylinders; ++cylinder) {
    for (int head = 0; head < layout.heads; ++head) {
      const std::size_t track = body.size();
      body += static_cast<char>(layout.sectors);
      body += static_cast<char>(cylinder);
      body += static_cast<char>(head);
      body += static_cast<char>(Crc(body, track, 3) & 0xFF);
      for (int s = 0; s < layout.sectors; ++s) {
        const std::size_t index =
            static_cast<std::size_t>((cylinder * layout.heads + head) * layout.sectors + s);
        const std::string data = raw.substr(index * kSector, kSector);
        body += static_cast<char>(cylinder);
        body += static_cast<char>(head);
        body += static_cast<char>(s + 1);
        body += '\x02';  // 512 bytes
        body += '\0';    // no flags
        body += static_cast<char>(Crc(data, 0, data.size()) & 0xFF);
        bool uniform = data.find_first_not_of(data.substr(0, 2)) == std::string::npos &&
                       data.find_first_not_of(data[0]) == std::string::npos;
        if (uniform) {
          PutU16(body, 5);
          body += '\x01';  // a two-byte pattern, repeated
          PutU16(body, kSector / 2);
          body += data.substr(0, 2);
        } else {
          PutU16(body, kSector + 1);
          body += '\0';  // as they are
          body += data;
        }
      }
    }
  }
  body += '\xFF';  // the end of the image
  return header + (layout.advanced ? TelediskCompress(body) : body);
}

}  // namespace kt::test
