// The VHD structures as bytes; see vhd_format.h. Every field is big-endian.
#include "platform/drives/disk_formats/vhd_format.h"

#include <algorithm>
#include <cstring>

namespace kt::platform::vhd {

namespace {

constexpr char kFooterCookie[8] = {'c', 'o', 'n', 'e', 'c', 't', 'i', 'x'};
constexpr char kHeaderCookie[8] = {'c', 'x', 's', 'p', 'a', 'r', 's', 'e'};
constexpr std::uint32_t kVersion = 0x00010000;
constexpr std::uint32_t kReservedFeature = 0x00000002;  // always set
constexpr std::size_t kFooterChecksumAt = 64;
constexpr std::size_t kHeaderChecksumAt = 36;
constexpr std::size_t kParentNameAt = 64;
constexpr std::size_t kParentNameBytes = 512;
// Well past the format's own limit of 2040 GB with the default blocks;
// keeps a hostile table from asking for gigabytes.
constexpr std::uint32_t kMaxTableEntries = 1u << 21;

void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
void Put64(std::uint8_t* at, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) at[k] = static_cast<std::uint8_t>(value >> (56 - 8 * k));
}
std::uint32_t Get16(const std::uint8_t* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }
std::uint64_t Get64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int k = 0; k < 8; ++k) value = (value << 8) | at[k];
  return value;
}

// A UTF-16BE name, up to its first NUL, as UTF-8.
std::string NameFromUtf16(const std::uint8_t* at, std::size_t bytes) {
  std::string name;
  for (std::size_t k = 0; k + 1 < bytes; k += 2) {
    std::uint32_t unit = Get16(at + k);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xE000) unit = '?';  // surrogates are not worth a message's while
    if (unit < 0x80) {
      name += static_cast<char>(unit);
    } else if (unit < 0x800) {
      name += static_cast<char>(0xC0 | (unit >> 6));
      name += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      name += static_cast<char>(0xE0 | (unit >> 12));
      name += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return name;
}

struct Extent {
  std::uint64_t start;
  std::uint64_t end;
  std::string what;
};

}  // namespace

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}
std::uint32_t Get32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint32_t Checksum(std::span<const std::uint8_t> bytes, std::size_t checksumAt) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k)
    if (k < checksumAt || k >= checksumAt + 4) sum += bytes[k];
  return ~sum;
}

bool HasFooterCookie(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kFooterCookie &&
         std::memcmp(bytes.data(), kFooterCookie, sizeof kFooterCookie) == 0;
}

std::optional<Footer> DecodeFooter(std::span<const std::uint8_t> bytes, std::string& why) {
  if (bytes.size() < kFooterSize || !HasFooterCookie(bytes)) {
    why = "it has no VHD footer";
    return std::nullopt;
  }
  const std::uint8_t* at = bytes.data();
  if (Checksum(bytes.first(kFooterSize), kFooterChecksumAt) != Get32(at + kFooterChecksumAt)) {
    why = "its footer's checksum is wrong";
    return std::nullopt;
  }
  if (Get32(at + 12) >> 16 != kVersion >> 16) {
    why = "its footer is of an unknown version";
    return std::nullopt;
  }
  Footer footer;
  footer.dataOffset = Get64(at + 16);
  footer.timestamp = Get32(at + 24);
  std::memcpy(footer.creator.data(), at + 28, 4);
  footer.originalSize = Get64(at + 40);
  footer.currentSize = Get64(at + 48);
  footer.geometry = {Get16(at + 56), at[58], at[59]};
  footer.type = Get32(at + 60);
  std::memcpy(footer.uniqueId.data(), at + 68, 16);
  if (footer.type != static_cast<std::uint32_t>(DiskType::kFixed) &&
      footer.type != static_cast<std::uint32_t>(DiskType::kDynamic) &&
      footer.type != static_cast<std::uint32_t>(DiskType::kDifferencing)) {
    why = "its disk type " + std::to_string(footer.type) + " is not fixed, dynamic or differencing";
    return std::nullopt;
  }
  if (footer.currentSize == 0 || footer.currentSize % kSector != 0) {
    why = "its size of " + std::to_string(footer.currentSize) + " bytes is not whole sectors";
    return std::nullopt;
  }
  return footer;
}

std::array<std::uint8_t, kFooterSize> EncodeFooter(const Footer& footer) {
  std::array<std::uint8_t, kFooterSize> out{};
  std::uint8_t* at = out.data();
  std::memcpy(at, kFooterCookie, sizeof kFooterCookie);
  Put32(at + 8, kReservedFeature);
  Put32(at + 12, kVersion);
  Put64(at + 16, footer.dataOffset);
  Put32(at + 24, footer.timestamp);
  std::memcpy(at + 28, footer.creator.data(), 4);
  Put32(at + 32, kVersion);
  std::memcpy(at + 36, "Wi2k", 4);  // the host the format's readers expect
  Put64(at + 40, footer.originalSize);
  Put64(at + 48, footer.currentSize);
  Put16(at + 56, footer.geometry.cylinders);
  at[58] = static_cast<std::uint8_t>(footer.geometry.heads);
  at[59] = static_cast<std::uint8_t>(footer.geometry.sectorsPerTrack);
  Put32(at + 60, footer.type);
  std::memcpy(at + 68, footer.uniqueId.data(), 16);
  Put32(at + kFooterChecksumAt, Checksum(out, kFooterChecksumAt));
  return out;
}

std::optional<DynamicHeader> DecodeDynamicHeader(std::span<const std::uint8_t> bytes, std::string& why) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kHeaderCookie, sizeof kHeaderCookie) != 0) {
    why = "its dynamic disk header is missing";
    return std::nullopt;
  }
  const std::uint8_t* at = bytes.data();
  if (Checksum(bytes.first(kHeaderSize), kHeaderChecksumAt) != Get32(at + kHeaderChecksumAt)) {
    why = "its dynamic disk header's checksum is wrong";
    return std::nullopt;
  }
  if (Get32(at + 24) >> 16 != kVersion >> 16) {
    why = "its dynamic disk header is of an unknown version";
    return std::nullopt;
  }
  DynamicHeader header;
  header.tableOffset = Get64(at + 16);
  header.maxTableEntries = Get32(at + 28);
  header.blockSize = Get32(at + 32);
  header.parentName = NameFromUtf16(at + kParentNameAt, kParentNameBytes);
  std::uint32_t block = header.blockSize;
  if (block < kSector || block > (1u << 28) || (block & (block - 1)) != 0) {
    why = "its block size of " + std::to_string(block) + " bytes is not one it can have";
    return std::nullopt;
  }
  return header;
}

std::array<std::uint8_t, kHeaderSize> EncodeDynamicHeader(const DynamicHeader& header) {
  std::array<std::uint8_t, kHeaderSize> out{};
  std::uint8_t* at = out.data();
  std::memcpy(at, kHeaderCookie, sizeof kHeaderCookie);
  Put64(at + 8, kNoDataOffset);
  Put64(at + 16, header.tableOffset);
  Put32(at + 24, kVersion);
  Put32(at + 28, header.maxTableEntries);
  Put32(at + 32, header.blockSize);
  Put32(at + kHeaderChecksumAt, Checksum(out, kHeaderChecksumAt));
  return out;
}

Geometry GeometryFor(std::uint64_t sectors) {
  sectors = std::min<std::uint64_t>(sectors, 65535ull * 16 * 255);
  std::uint64_t perTrack, heads, cylindersTimesHeads;
  if (sectors >= 65535ull * 16 * 63) {
    perTrack = 255;
    heads = 16;
    cylindersTimesHeads = sectors / perTrack;
  } else {
    perTrack = 17;
    cylindersTimesHeads = sectors / perTrack;
    heads = std::max<std::uint64_t>(4, (cylindersTimesHeads + 1023) / 1024);
    if (cylindersTimesHeads >= heads * 1024 || heads > 16) {
      perTrack = 31;
      heads = 16;
      cylindersTimesHeads = sectors / perTrack;
    }
    if (cylindersTimesHeads >= heads * 1024) {
      perTrack = 63;
      heads = 16;
      cylindersTimesHeads = sectors / perTrack;
    }
  }
  return {static_cast<std::uint32_t>(cylindersTimesHeads / heads), static_cast<std::uint32_t>(heads),
          static_cast<std::uint32_t>(perTrack)};
}

std::uint64_t BitmapBytes(std::uint32_t blockSize) {
  std::uint64_t bits = blockSize / kSector;
  return ((bits + 7) / 8 + kSector - 1) / kSector * kSector;
}

std::uint64_t TableBytes(std::uint32_t entries) {
  return (std::uint64_t{entries} * 4 + kSector - 1) / kSector * kSector;
}

std::vector<std::uint32_t> DecodeTable(std::span<const std::uint8_t> bytes, std::uint32_t entries) {
  std::vector<std::uint32_t> table(std::min<std::size_t>(entries, bytes.size() / 4));
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = Get32(bytes.data() + 4 * k);
  return table;
}

std::string CheckTablePlace(const Footer& footer, const DynamicHeader& header, std::uint64_t fileSize) {
  std::uint64_t blocksNeeded = (footer.currentSize + header.blockSize - 1) / header.blockSize;
  if (header.maxTableEntries > kMaxTableEntries) return "its block table is implausibly large";
  if (header.maxTableEntries < blocksNeeded) return "its block table is too short for its size";
  if (fileSize < 3 * kFooterSize) return "it is cut short";
  std::uint64_t footerAt = fileSize - kFooterSize;
  if (footer.dataOffset < kFooterSize || footer.dataOffset > footerAt ||
      kHeaderSize > footerAt - footer.dataOffset)
    return "its dynamic disk header lies outside the file";
  std::uint64_t tableBytes = TableBytes(header.maxTableEntries);
  if (header.tableOffset < kFooterSize || header.tableOffset > footerAt ||
      tableBytes > footerAt - header.tableOffset)
    return "its block table lies outside the file";
  if (header.tableOffset < footer.dataOffset + kHeaderSize &&
      footer.dataOffset < header.tableOffset + tableBytes)
    return "its block table overlaps its header";
  return "";
}

std::string CheckDynamicLayout(const Footer& footer, const DynamicHeader& header,
                               const std::vector<std::uint32_t>& table, std::uint64_t fileSize) {
  if (std::string problem = CheckTablePlace(footer, header, fileSize); !problem.empty()) return problem;
  if (table.size() != header.maxTableEntries) return "its block table is cut short";
  std::uint64_t footerAt = fileSize - kFooterSize;
  std::uint64_t blockBytes = BitmapBytes(header.blockSize) + header.blockSize;
  std::vector<Extent> extents = {
      {0, kFooterSize, "its footer copy"},
      {footer.dataOffset, footer.dataOffset + kHeaderSize, "its header"},
      {header.tableOffset, header.tableOffset + TableBytes(header.maxTableEntries), "its block table"},
  };
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k] == kUnusedBlock) continue;
    std::uint64_t start = std::uint64_t{table[k]} * kSector;
    std::string name = "block " + std::to_string(k);
    if (start >= footerAt) return name + " lies beyond the end of the file";
    if (blockBytes > footerAt - start) return name + " runs past the end of the file";
    extents.push_back({start, start + blockBytes, name});
  }
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (std::size_t k = 1; k < extents.size(); ++k)
    if (extents[k].start < extents[k - 1].end) return extents[k].what + " overlaps " + extents[k - 1].what;
  return "";
}

}  // namespace kt::platform::vhd
