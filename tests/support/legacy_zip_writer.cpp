// The legacy ZIP writer and its shrink and implode encoders.
#include "support/legacy_zip_writer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kt::test {
namespace {

// Bits lowest first, as the ZIP methods store them.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    buffer_ |= static_cast<std::uint64_t>(value & ((1u << bits) - 1)) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(buffer_ & 0xFF));
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  std::string Finish() {
    if (count_ > 0) out_.push_back(static_cast<char>(buffer_ & 0xFF));
    buffer_ = 0;
    count_ = 0;
    return std::move(out_);
  }

 private:
  std::string out_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// CRC-32 of our own, so that the writer needs no library and checks the
// library's against an independent one.
std::uint32_t Crc32(std::string_view data) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : data) crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

const std::uint8_t* Bytes(std::string_view data) {
  return reinterpret_cast<const std::uint8_t*>(data.data());
}

// ---- Shrink: LZW, 9 to 13 bit codes, 256 then 1 widens the codes, 256 then
// 2 frees every code no other code extends.

class ShrinkEncoder {
 public:
  std::string Encode(std::string_view text) {
    const std::uint8_t* data = Bytes(text);
    std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
      // With the table full the next code is a single byte, so the code
      // before the new entry is never one the clearing frees.
      bool full = FreeCode() > kLastCode;
      int code = data[at];
      std::size_t length = 1;
      if (!full) {
        while (at + length < size) {
          auto found = children_.find(Key(code, data[at + length]));
          if (found == children_.end()) break;
          code = found->second;
          ++length;
        }
      }
      Emit(code);
      if (full) {
        bits_.Put(256, width_);
        bits_.Put(2, width_);
        PartialClear();
      }
      // The decoder makes this entry when it reads the next code, after any
      // clearing in between, so it is made here after the clearing too.
      if (at + length < size) Add(code, data[at + length]);
      at += length;
    }
    return bits_.Finish();
  }

 private:
  static constexpr int kFirstCode = 257;
  static constexpr int kLastCode = 8191;

  static std::uint32_t Key(int prefix, std::uint8_t byte) {
    return static_cast<std::uint32_t>(prefix) << 8 | byte;
  }

  void Emit(int code) {
    while (code >= 1 << width_) {
      bits_.Put(256, width_);
      bits_.Put(1, width_);
      ++width_;
    }
    bits_.Put(static_cast<std::uint32_t>(code), width_);
  }

  // The lowest free code, as the decoder reuses them.
  int FreeCode() {
    while (scan_ <= kLastCode && used_[static_cast<std::size_t>(scan_)]) ++scan_;
    return scan_;
  }

  void Add(int prefix, std::uint8_t byte) {
    int code = FreeCode();
    if (code > kLastCode) return;
    auto slot = static_cast<std::size_t>(code);
    used_[slot] = true;
    prefix_[slot] = prefix;
    byte_[slot] = byte;
    children_[Key(prefix, byte)] = code;
  }

  void PartialClear() {
    std::vector<bool> extended(kLastCode + 1, false);
    for (int code = kFirstCode; code <= kLastCode; ++code)
      if (used_[static_cast<std::size_t>(code)])
        extended[static_cast<std::size_t>(prefix_[static_cast<std::size_t>(code)])] = true;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
      auto slot = static_cast<std::size_t>(code);
      if (!used_[slot] || extended[slot]) continue;
      used_[slot] = false;
      children_.erase(Key(prefix_[slot], byte_[slot]));
    }
    scan_ = kFirstCode;
  }

  BitWriter bits_;
  int width_ = 9;
  int scan_ = kFirstCode;
  std::vector<bool> used_ = std::vector<bool>(kLastCode + 1, false);
  std::vector<int> prefix_ = std::vector<int>(kLastCode + 1, 0);
  std::vector<std::uint8_t> byte_ = std::vector<std::uint8_t>(kLastCode + 1, 0);
  std::unordered_map<std::uint32_t, int> children_;
};

// ---- Implode.

// Greedy LZ77 with hash chains; calls visit(length, distance, byte) with
// length 0 for a literal. Deterministic, so it can run once to count and
// once to write.
void FindMatches(std::string_view text, std::uint32_t window, std::uint32_t minimumMatch,
                 const std::function<void(std::uint32_t, std::uint32_t, std::uint8_t)>& visit) {
  constexpr int kChain = 96;
  const std::uint8_t* data = Bytes(text);
  const std::size_t size = text.size();
  const std::size_t longest = minimumMatch + 63 + 255;
  std::vector<std::int64_t> head(1 << 16, -1);
  std::vector<std::int64_t> previous(window, -1);
  auto hash = [&](std::size_t at) -> std::size_t {
    std::size_t h = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
    if (minimumMatch == 3) h = ((h << 2) ^ (static_cast<std::size_t>(data[at + 2]) * 0x9D)) & 0xFFFF;
    return h;
  };
  auto insert = [&](std::size_t at) {
    if (at + minimumMatch > size) return;
    std::size_t h = hash(at);
    previous[at & (window - 1)] = head[h];
    head[h] = static_cast<std::int64_t>(at);
  };
  std::size_t at = 0;
  while (at < size) {
    std::size_t best = 0;
    std::size_t bestDistance = 0;
    if (at + minimumMatch <= size) {
      std::size_t most = std::min(longest, size - at);
      std::int64_t candidate = head[hash(at)];
      for (int step = 0; candidate >= 0 && step < kChain; ++step) {
        auto from = static_cast<std::size_t>(candidate);
        if (at - from > window) break;
        if (data[from + best] == data[at + best]) {
          std::size_t length = 0;
          while (length < most && data[from + length] == data[at + length]) ++length;
          if (length > best) {
            best = length;
            bestDistance = at - from;
            if (best == most) break;
          }
        }
        candidate = previous[from & (window - 1)];
      }
    }
    if (best >= minimumMatch) {
      visit(static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(bestDistance), 0);
      for (std::size_t i = 0; i < best; ++i) insert(at + i);
      at += best;
    } else {
      visit(0, 0, data[at]);
      insert(at);
      ++at;
    }
  }
}

// Code lengths of 1 to 16 bits for every symbol (the format has no unused
// symbols): Huffman's on the counts, with the counts flattened until the
// longest code fits.
std::vector<int> CodeLengths(const std::vector<std::uint64_t>& counts) {
  const std::size_t n = counts.size();
  std::vector<std::uint64_t> weights(counts);
  for (auto& weight : weights) weight += 1;
  for (;;) {
    using Node = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
    std::vector<std::size_t> parent(2 * n, 0);
    for (std::size_t i = 0; i < n; ++i) heap.emplace(weights[i], i);
    std::size_t next = n;
    while (heap.size() > 1) {
      Node a = heap.top();
      heap.pop();
      Node b = heap.top();
      heap.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      heap.emplace(a.first + b.first, next++);
    }
    std::vector<int> depth(next, 0);
    for (std::size_t node = next - 1; node-- > 0;) depth[node] = depth[parent[node]] + 1;
    std::vector<int> lengths(depth.begin(), depth.begin() + static_cast<std::ptrdiff_t>(n));
    if (*std::max_element(lengths.begin(), lengths.end()) <= 16) return lengths;
    for (auto& weight : weights) weight = (weight >> 1) + 1;
  }
}

// The codes as the format assigns them: lengths sorted ascending (ties kept
// in symbol order), codes counted up from the longest, each a 16-bit value
// whose top bits are the code; reversed, the low bits are the code in the
// order the stream holds it.
std::vector<std::uint32_t> StreamCodes(const std::vector<int>& lengths) {
  std::vector<std::size_t> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
  std::vector<std::uint32_t> codes(lengths.size());
  std::uint32_t code = 0;
  std::uint32_t increment = 0;
  int last = 0;
  for (std::size_t i = order.size(); i-- > 0;) {
    code += increment;
    int length = lengths[order[i]];
    if (length != last) {
      last = length;
      increment = 1u << (16 - length);
    }
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit) reversed |= ((code >> bit) & 1u) << (15 - bit);
    codes[order[i]] = reversed & ((1u << length) - 1);
  }
  return codes;
}

// A byte count less one, then runs of up to 16 equal lengths, one byte each.
void PutTable(BitWriter& bits, const std::vector<int>& lengths) {
  std::vector<std::uint32_t> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t j = i;
    while (j < lengths.size() && lengths[j] == lengths[i] && j - i < 16) ++j;
    runs.push_back(static_cast<std::uint32_t>((j - i - 1) << 4 | static_cast<std::size_t>(lengths[i] - 1)));
    i = j;
  }
  bits.Put(static_cast<std::uint32_t>(runs.size() - 1), 8);
  for (std::uint32_t run : runs) bits.Put(run, 8);
}

struct Code {
  std::vector<int> lengths;
  std::vector<std::uint32_t> codes;
  explicit Code(const std::vector<std::uint64_t>& counts)
      : lengths(CodeLengths(counts)), codes(StreamCodes(lengths)) {}
  void Put(BitWriter& bits, std::size_t symbol) const { bits.Put(codes[symbol], lengths[symbol]); }
};

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string ShrinkBytes(std::string_view data) { return ShrinkEncoder().Encode(data); }

std::string ImplodeBytes(std::string_view data, std::uint16_t implodeFlags) {
  const bool literalTree = (implodeFlags & kImplodeLiteralTree) != 0;
  const std::uint32_t window = (implodeFlags & kImplode8kWindow) != 0 ? 8192 : 4096;
  const int lowBits = window == 8192 ? 7 : 6;
  const std::uint32_t minimumMatch = literalTree ? 3 : 2;

  std::vector<std::uint64_t> literalCounts(256, 0), lengthCounts(64, 0), distanceCounts(64, 0);
  FindMatches(data, window, minimumMatch,
              [&](std::uint32_t length, std::uint32_t distance, std::uint8_t byte) {
                if (length == 0) {
                  ++literalCounts[byte];
                  return;
                }
                ++lengthCounts[std::min<std::uint32_t>(length - minimumMatch, 63)];
                ++distanceCounts[(distance - 1) >> lowBits];
              });
  const Code literals(literalCounts), lengths(lengthCounts), distances(distanceCounts);

  BitWriter bits;
  if (literalTree) PutTable(bits, literals.lengths);
  PutTable(bits, lengths.lengths);
  PutTable(bits, distances.lengths);
  FindMatches(data, window, minimumMatch,
              [&](std::uint32_t length, std::uint32_t distance, std::uint8_t byte) {
                if (length == 0) {
                  bits.Put(1, 1);
                  if (literalTree)
                    literals.Put(bits, byte);
                  else
                    bits.Put(byte, 8);
                  return;
                }
                bits.Put(0, 1);
                bits.Put(distance - 1, lowBits);
                distances.Put(bits, (distance - 1) >> lowBits);
                std::uint32_t code = length - minimumMatch;
                if (code >= 63) {
                  lengths.Put(bits, 63);
                  bits.Put(code - 63, 8);
                } else {
                  lengths.Put(bits, code);
                }
              });
  return bits.Finish();
}

std::string MzStub(std::size_t size) {
  size = std::max<std::size_t>(size, 64);
  std::string stub(size, '\0');
  auto put16 = [&](std::size_t at, std::size_t value) {
    stub[at] = static_cast<char>(value & 0xFF);
    stub[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  const std::size_t imageParagraphs = (size - 32 + 15) / 16;
  stub[0] = 'M';
  stub[1] = 'Z';
  put16(2, size % 512);
  put16(4, (size + 511) / 512);
  put16(8, 2);      // header paragraphs
  put16(10, 0x10);  // a 256-byte stack after the image
  put16(12, 0xFFFF);
  put16(14, imageParagraphs);                                           // SS
  put16(16, 0x100);                                                     // SP
  put16(24, 0x1C);                                                      // no relocations
  const char exitProgram[] = {'\xB8', '\x00', '\x4C', '\xCD', '\x21'};  // mov ax,4C00h; int 21h
  std::copy(std::begin(exitProgram), std::end(exitProgram), stub.begin() + 32);
  return stub;
}

void WriteLegacyZip(const std::filesystem::path& path, const std::vector<LegacyZipMember>& members,
                    std::string_view stub) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + path.string());
  file.write(stub.data(), static_cast<std::streamsize>(stub.size()));
  std::uint64_t offset = stub.size();
  std::string directory;
  for (const LegacyZipMember& member : members) {
    // An empty member is stored, as the archivers of the time did.
    LegacyMethod method = member.bytes.empty() ? LegacyMethod::kStored : member.method;
    std::string packed;
    std::uint16_t flags = 0;
    switch (method) {
      case LegacyMethod::kStored: packed = member.bytes; break;
      case LegacyMethod::kShrunk: packed = ShrinkBytes(member.bytes); break;
      case LegacyMethod::kImploded:
        flags = member.implodeFlags & (kImplode8kWindow | kImplodeLiteralTree);
        packed = ImplodeBytes(member.bytes, flags);
        break;
    }
    const std::uint32_t crc = Crc32(member.bytes);
    if (offset > 0xFFFFFFFFu || packed.size() > 0xFFFFFFFFu || member.bytes.size() > 0xFFFFFFFFu)
      throw std::runtime_error("too large for a ZIP without extensions: " + member.name);

    // What the local header and the directory entry share, from the
    // version needed on.
    std::string common;
    PutLittleEndian(common, member.versionNeeded, 2);
    PutLittleEndian(common, flags, 2);
    PutLittleEndian(common, static_cast<std::uint32_t>(method), 2);
    PutLittleEndian(common, member.dosTime, 2);
    PutLittleEndian(common, member.dosDate, 2);
    PutLittleEndian(common, crc, 4);
    PutLittleEndian(common, static_cast<std::uint32_t>(packed.size()), 4);
    PutLittleEndian(common, static_cast<std::uint32_t>(member.bytes.size()), 4);
    PutLittleEndian(common, static_cast<std::uint32_t>(member.name.size()), 2);
    PutLittleEndian(common, 0, 2);  // no extra field

    std::string local;
    PutLittleEndian(local, 0x04034B50, 4);
    local += common;
    local += member.name;
    file.write(local.data(), static_cast<std::streamsize>(local.size()));
    file.write(packed.data(), static_cast<std::streamsize>(packed.size()));

    PutLittleEndian(directory, 0x02014B50, 4);
    PutLittleEndian(directory, member.versionNeeded, 2);  // made by MS-DOS (0), same version
    directory += common;
    PutLittleEndian(directory, 0, 2);  // comment length
    PutLittleEndian(directory, 0, 2);  // disk
    PutLittleEndian(directory, 0, 2);  // internal attributes
    PutLittleEndian(directory, member.dosAttributes, 4);
    PutLittleEndian(directory, static_cast<std::uint32_t>(offset), 4);
    directory += member.name;
    offset += local.size() + packed.size();
  }
  if (members.size() > 0xFFFF || offset > 0xFFFFFFFFu) throw std::runtime_error("too large a ZIP");
  std::string end;
  PutLittleEndian(end, 0x06054B50, 4);
  PutLittleEndian(end, 0, 2);
  PutLittleEndian(end, 0, 2);
  PutLittleEndian(end, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(end, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(end, static_cast<std::uint32_t>(directory.size()), 4);
  PutLittleEndian(end, static_cast<std::uint32_t>(offset), 4);
  PutLittleEndian(end, 0, 2);
  file.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  file.write(end.data(), static_cast<std::streamsize>(end.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kt::test
