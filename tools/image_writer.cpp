// Writing the image maker's disks as raw images and VHD files; see
// image_writer.h.
#include "image_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "platform/drives/disk_formats/vhd_format.h"

namespace kt::tools {

namespace {

namespace vhd = kt::platform::vhd;

// Puts the sectors of a SectorMap into an open file in one of three layouts. The file's length is
// set first and only sectors that hold something are written, so the gaps read as zeros. A raw
// image ends there, a fixed VHD gets a footer behind the disk, and a dynamic one goes through
// WriteDynamic, which places just the blocks in use and records them in a table. The first failed
// write ends the job with false.
constexpr std::uint64_t kSector = 512;

// Carries on after short writes and after a signal's interruption until all bytes are out. A write
// of nothing counts as failure, as it would otherwise loop for ever.
bool WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Nothing random: the same seed and disk give the same identity.
std::array<std::uint8_t, 16> UniqueId(std::uint32_t seed, std::uint64_t sectors, ImageKind kind) {
  std::array<std::uint8_t, 16> id{};
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto mix = [&](std::uint64_t value) {
    for (int k = 0; k < 8; ++k) hash = (hash ^ ((value >> (8 * k)) & 0xFF)) * 0x100000001b3ULL;
  };
  mix(seed);
  mix(sectors);
  mix(static_cast<std::uint64_t>(kind));
  for (int half = 0; half < 2; ++half) {
    // The half's number is mixed in so that the two 8-byte halves differ.
    mix(static_cast<std::uint64_t>(half));
    for (int k = 0; k < 8; ++k) id[8 * half + k] = static_cast<std::uint8_t>(hash >> (8 * k));
  }
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);  // shaped as a version 4 UUID
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

vhd::Footer FooterFor(ImageKind kind, std::uint64_t sectors, const VhdIdentity& identity) {
  vhd::Footer footer;
  footer.dataOffset = kind == ImageKind::kDynamicVhd ? vhd::kFooterSize : vhd::kNoDataOffset;
  // A clock before the VHD epoch gives 0; without the clamp the cast would wrap it to a huge time.
  footer.timestamp =
      static_cast<std::uint32_t>(std::max<std::int64_t>(0, identity.unixSeconds - vhd::kEpochOffset));
  footer.originalSize = footer.currentSize = sectors * kSector;
  footer.geometry = vhd::GeometryFor(sectors);
  footer.type = static_cast<std::uint32_t>(kind == ImageKind::kDynamicVhd ? vhd::DiskType::kDynamic
                                                                          : vhd::DiskType::kFixed);
  footer.uniqueId = UniqueId(identity.seed, sectors, kind);
  return footer;
}

bool WriteDynamic(int fd, std::uint64_t sectors, const SectorMap& content, const vhd::Footer& footer) {
  vhd::DynamicHeader header;
  header.tableOffset = vhd::kFooterSize + vhd::kHeaderSize;
  std::uint64_t perBlock = header.blockSize / kSector;
  // Rounded up so that a last, partial block has its entry too. Every sector in content must lie
  // below sectors, or its block could index past the table.
  header.maxTableEntries = static_cast<std::uint32_t>((sectors + perBlock - 1) / perBlock);
  std::uint64_t bitmapBytes = vhd::BitmapBytes(header.blockSize);
  // An entry of all ones means that the block is not in the file and reads as zeros.
  std::vector<std::uint8_t> table(vhd::TableBytes(header.maxTableEntries), 0xFF);
  std::set<std::uint64_t> blocks;
  for (const auto& [sector, bytes] : content) blocks.insert(sector / perBlock);
  // Blocks in disk order after the table, each with the bits of the sectors
  // it holds; the rest of a block is a hole of zeros.
  std::uint64_t end = header.tableOffset + table.size();
  std::map<std::uint64_t, std::uint64_t> placed;  // block -> its bitmap's offset
  for (std::uint64_t block : blocks) {
    // Entries count 512-byte sectors, not bytes, so end must be a multiple of 512 at every step.
    vhd::Put32(table.data() + 4 * block, static_cast<std::uint32_t>(end / kSector));
    placed[block] = end;
    end += bitmapBytes + header.blockSize;
  }
  // end is now past the last block, where the closing footer goes; a copy of it also opens the
  // file.
  if (ftruncate(fd, static_cast<off_t>(end + vhd::kFooterSize)) != 0) return false;
  auto footerBytes = vhd::EncodeFooter(footer);
  auto headerBytes = vhd::EncodeDynamicHeader(header);
  if (!WriteAt(fd, 0, footerBytes.data(), footerBytes.size()) ||
      !WriteAt(fd, vhd::kFooterSize, headerBytes.data(), headerBytes.size()) ||
      !WriteAt(fd, header.tableOffset, table.data(), table.size()) ||
      !WriteAt(fd, end, footerBytes.data(), footerBytes.size()))
    return false;
  for (const auto& [block, at] : placed) {
    std::vector<std::uint8_t> bitmap(bitmapBytes, 0);
    for (auto it = content.lower_bound(block * perBlock);
         it != content.end() && it->first < (block + 1) * perBlock; ++it) {
      std::uint64_t within = it->first - block * perBlock;
      // The highest bit stands for the lowest sector: with 4096 sectors to a block, sector 4106 is
      // number 10 of block 1 and sets 0x20 in bitmap byte 1.
      bitmap[within / 8] = static_cast<std::uint8_t>(bitmap[within / 8] | (0x80 >> (within % 8)));
      if (!WriteAt(fd, at + bitmapBytes + within * kSector, it->second.data(), it->second.size()))
        return false;
    }
    if (!WriteAt(fd, at, bitmap.data(), bitmap.size())) return false;
  }
  return true;
}

}  // namespace

bool WriteImage(int fd, ImageKind kind, std::uint64_t sectors, const SectorMap& content,
                const VhdIdentity& identity) {
  if (kind == ImageKind::kDynamicVhd)
    return WriteDynamic(fd, sectors, content, FooterFor(kind, sectors, identity));
  // The rest is zeros: the FATs' free entries, the empty root, the data.
  if (ftruncate(fd, static_cast<off_t>(sectors * kSector)) != 0) return false;
  for (const auto& [sector, bytes] : content)
    if (!WriteAt(fd, sector * kSector, bytes.data(), bytes.size())) return false;
  if (kind == ImageKind::kRaw) return true;
  auto footer = vhd::EncodeFooter(FooterFor(kind, sectors, identity));
  return WriteAt(fd, sectors * kSector, footer.data(), footer.size());
}

}  // namespace kt::tools
