// The blank image's sectors written to its file: raw, or as a VHD file,
// fixed (the disk, then the footer) or dynamic (only the blocks that hold
// the given sectors).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kt::tools {

enum class ImageKind { kRaw, kFixedVhd, kDynamicVhd };

// Sector number -> its 512 bytes; every other sector is zeros.
using SectorMap = std::map<std::uint64_t, std::vector<std::uint8_t>>;

// What a VHD footer says of when and which: derived from the maker's clock,
// so that the same clock gives the same file.
struct VhdIdentity {
  std::int64_t unixSeconds = 0;
  std::uint32_t seed = 0;  // of the unique id
};

// Writes a disk of that many sectors to fd (empty, not yet sized). False
// with errno set when the host refuses.
bool WriteImage(int fd, ImageKind kind, std::uint64_t sectors, const SectorMap& content,
                const VhdIdentity& identity);

}  // namespace kt::tools
