// Teledisk's advanced compression expanded; see teledisk_expansion.h.
#include "platform/drives/floppy_formats/teledisk_expansion.h"

#include <array>

namespace kt::platform {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr unsigned kWindow = 4096;
constexpr int kThreshold = 2;
constexpr int kMaxMatch = 60;
constexpr int kSymbols = 256 - kThreshold + kMaxMatch;  // literals, then lengths 3..60
constexpr int kNodes = 2 * kSymbols - 1;
constexpr int kRoot = kNodes - 1;
constexpr unsigned kMaxFrequency = 0x8000;

// The header's CRC: polynomial 0xA097, from zero.
std::uint16_t HeaderCrc(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t k = 0; k < length; ++k) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[k] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

// Bits first to last of each byte; none once the input is used up.
class BitReader {
 public:
  BitReader(const std::vector<std::uint8_t>& bytes, std::size_t from) : bytes_(bytes), at_(from) {}
  // 0 or 1, or -1 at the end.
  int Bit() {
    if (left_ == 0) {
      if (at_ >= bytes_.size()) return -1;
      byte_ = bytes_[at_++];
      left_ = 8;
    }
    --left_;
    return (byte_ >> left_) & 1;
  }
  // count bits as a number, first bit highest; -1 at the end.
  int Bits(int count) {
    int value = 0;
    for (int k = 0; k < count; ++k) {
      int bit = Bit();
      if (bit < 0) return -1;
      value = value << 1 | bit;
    }
    return value;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_;
  std::uint8_t byte_ = 0;
  int left_ = 0;
};

// The code of literals and lengths, which both ends rebuild alike after
// every symbol: nodes kept in order of frequency, the leaves' parents at
// kNodes and above.
class AdaptiveTree {
 public:
  AdaptiveTree() {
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
    freq_[kNodes] = 0xFFFF;  // a sentinel above every count
    parent_[kRoot] = 0;
  }

  // The next symbol, or -1 at the end of the input.
  int Decode(BitReader& in) {
    int node = son_[kRoot];
    while (node < kNodes) {
      int bit = in.Bit();
      if (bit < 0) return -1;
      node = son_[node + bit];
    }
    int symbol = node - kNodes;
    Update(symbol);
    return symbol;
  }

 private:
  void Update(int symbol) {
    if (freq_[kRoot] == kMaxFrequency) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      unsigned k = ++freq_[c];
      int l = c + 1;
      // Keep the order: the node moves past those it now outweighs.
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

  // Halves every leaf's count and builds the tree afresh.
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

// The upper six bits of a match's distance: a fixed code of 3 to 8 bits,
// read as the first 8 bits (the code and the start of what follows).
struct PositionCodes {
  std::array<std::uint8_t, 256> upper{}, length{};
  PositionCodes() {
    const int counts[] = {1, 3, 8, 12, 24, 16};  // codes of 3 to 8 bits
    unsigned code = 0;
    int index = 0;
    for (int bits = 3; bits <= 8; ++bits) {
      for (int k = 0; k < counts[bits - 3]; ++k, ++index, ++code) {
        const unsigned first = code << (8 - bits), span = 1u << (8 - bits);
        for (unsigned b = first; b < first + span; ++b) {
          upper[b] = static_cast<std::uint8_t>(index);
          length[b] = static_cast<std::uint8_t>(bits);
        }
      }
      code <<= 1;
    }
  }
};

// A match's distance back from the byte before the next, or -1 at the end.
int DecodeDistance(BitReader& in) {
  static const PositionCodes codes;
  int first = in.Bits(8);
  if (first < 0) return -1;
  // The code took length bits of the 8; the rest and more give the low six.
  int rest = in.Bits(codes.length[first] - 2);
  if (rest < 0) return -1;
  int low = ((first << (codes.length[first] - 2)) | rest) & 0x3F;
  return codes.upper[first] << 6 | low;
}

}  // namespace

bool IsAdvancedTeledisk(const std::vector<std::uint8_t>& image) {
  return image.size() >= kHeaderBytes && image[0] == 't' && image[1] == 'd';
}

bool ExpandAdvancedTeledisk(const std::vector<std::uint8_t>& image, std::size_t maxBytes,
                            std::vector<std::uint8_t>& out, std::string& problem) {
  if (!IsAdvancedTeledisk(image)) {
    problem = "its header is not Teledisk's";
    return false;
  }
  out.assign(image.begin(), image.begin() + kHeaderBytes);
  out[0] = 'T';
  out[1] = 'D';
  const std::uint16_t crc = HeaderCrc(out.data(), 10);
  out[10] = static_cast<std::uint8_t>(crc & 0xFF);
  out[11] = static_cast<std::uint8_t>(crc >> 8);

  // The window starts as spaces, as the packer's did.
  std::array<std::uint8_t, kWindow> window;
  window.fill(' ');
  unsigned r = kWindow - kMaxMatch;
  BitReader in(image, kHeaderBytes);
  AdaptiveTree tree;
  // The input ends on a byte's edge: a symbol cut short there is padding.
  for (;;) {
    int symbol = tree.Decode(in);
    if (symbol < 0) break;
    if (symbol < 256) {
      if (out.size() >= maxBytes) break;
      out.push_back(static_cast<std::uint8_t>(symbol));
      window[r++ % kWindow] = static_cast<std::uint8_t>(symbol);
      r %= kWindow;
      continue;
    }
    int distance = DecodeDistance(in);
    if (distance < 0) break;
    const unsigned from = (r - static_cast<unsigned>(distance) - 1) % kWindow;
    const int length = symbol - 255 + kThreshold;
    for (int k = 0; k < length; ++k) {
      if (out.size() >= maxBytes) break;
      std::uint8_t byte = window[(from + static_cast<unsigned>(k)) % kWindow];
      out.push_back(byte);
      window[r] = byte;
      r = (r + 1) % kWindow;
    }
    if (out.size() >= maxBytes) break;
  }
  if (out.size() >= maxBytes) {
    problem = "it expands beyond any floppy disk";
    return false;
  }
  return true;
}

}  // namespace kt::platform
