// The VHD container's on-disk structures, as bytes: the footer, the
// dynamic disk header and the block allocation table, decoded, checked and
// encoded. No I/O; the disk device and the image maker share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kt::platform::vhd {

inline constexpr std::size_t kFooterSize = 512;
inline constexpr std::size_t kHeaderSize = 1024;
inline constexpr std::uint64_t kSector = 512;
inline constexpr std::uint32_t kUnusedBlock = 0xFFFFFFFF;
inline constexpr std::uint64_t kNoDataOffset = ~std::uint64_t{0};
// The format's own default, and what every peer writes.
inline constexpr std::uint32_t kDefaultBlockSize = 2u << 20;
// Seconds from the Unix epoch to the format's (2000-01-01 00:00 UTC).
inline constexpr std::int64_t kEpochOffset = 946684800;

enum class DiskType : std::uint32_t { kFixed = 2, kDynamic = 3, kDifferencing = 4 };

struct Geometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint64_t Sectors() const { return std::uint64_t{cylinders} * heads * sectorsPerTrack; }
};

struct Footer {
  std::uint64_t dataOffset = kNoDataOffset;  // the dynamic header's place
  std::uint32_t timestamp = 0;               // seconds since the format's epoch
  std::array<std::uint8_t, 4> creator = {'k', 't', 'i', 'n'};
  std::uint64_t originalSize = 0;
  std::uint64_t currentSize = 0;  // the disk's size in bytes
  Geometry geometry;
  std::uint32_t type = 0;  // a DiskType
  std::array<std::uint8_t, 16> uniqueId = {};
};

struct DynamicHeader {
  std::uint64_t tableOffset = 0;
  std::uint32_t maxTableEntries = 0;
  std::uint32_t blockSize = kDefaultBlockSize;
  std::string parentName;  // a differencing disk's parent, as UTF-8
};

// The sum the format guards its structures with: the ones' complement of
// the byte sum, with the checksum's own four bytes left out.
std::uint32_t Checksum(std::span<const std::uint8_t> bytes, std::size_t checksumAt);

bool HasFooterCookie(std::span<const std::uint8_t> bytes);
// Null with why ("its footer's checksum is wrong") when the footer cannot
// be taken as it is.
std::optional<Footer> DecodeFooter(std::span<const std::uint8_t> bytes, std::string& why);
std::array<std::uint8_t, kFooterSize> EncodeFooter(const Footer& footer);

std::optional<DynamicHeader> DecodeDynamicHeader(std::span<const std::uint8_t> bytes, std::string& why);
std::array<std::uint8_t, kHeaderSize> EncodeDynamicHeader(const DynamicHeader& header);

// The geometry the format derives from a size in sectors; its product may
// fall short of the size.
Geometry GeometryFor(std::uint64_t sectors);

// The bytes of a block's sector bitmap, whole sectors.
std::uint64_t BitmapBytes(std::uint32_t blockSize);
// The bytes the table takes in the file, whole sectors.
std::uint64_t TableBytes(std::uint32_t entries);

// The table's entries from its big-endian bytes.
std::vector<std::uint32_t> DecodeTable(std::span<const std::uint8_t> bytes, std::uint32_t entries);

// Where a dynamic disk's header and table lie, checked before the table is
// read; empty, or what is wrong.
std::string CheckTablePlace(const Footer& footer, const DynamicHeader& header, std::uint64_t fileSize);
// A dynamic disk's layout, checked against the file it lies in; empty, or
// what is wrong ("block 3 lies beyond the end of the file").
std::string CheckDynamicLayout(const Footer& footer, const DynamicHeader& header,
                               const std::vector<std::uint32_t>& table, std::uint64_t fileSize);

void Put32(std::uint8_t* at, std::uint32_t value);
std::uint32_t Get32(const std::uint8_t* at);

}  // namespace kt::platform::vhd
