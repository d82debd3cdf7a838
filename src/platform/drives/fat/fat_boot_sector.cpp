// Geometry of a FAT volume from its boot sector or its media byte.
#include "platform/drives/fat/fat_boot_sector.h"

#include <array>
#include <cstring>

#include "platform/dos.h"

namespace kt::platform {
namespace {

std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// 16 M clusters: a FAT of 64 MB in memory, a FAT32 disk of 64 GB with 4 KB
// clusters.
constexpr std::uint64_t kMostFat32Clusters = std::uint64_t{1} << 24;

// The layouts of early disks, which carry no parameter block: 512-byte
// sectors, one reserved sector, two FATs.
struct MediaLayout {
  std::uint8_t media;
  std::uint32_t sectors;
  std::uint32_t sectorsPerCluster;
  std::uint32_t sectorsPerFat;
  std::uint32_t rootEntries;
};
constexpr std::array<MediaLayout, 8> kMediaLayouts{{
    {0xFE, 320, 1, 1, 64},    // 160 K
    {0xFC, 360, 1, 2, 64},    // 180 K
    {0xFF, 640, 2, 1, 112},   // 320 K
    {0xFD, 720, 2, 2, 112},   // 360 K
    {0xF9, 1440, 2, 3, 112},  // 720 K
    {0xF9, 2400, 1, 7, 224},  // 1.2 M
    {0xF0, 2880, 1, 9, 224},  // 1.44 M
    {0xF0, 5760, 2, 9, 240},  // 2.88 M
}};

// A parameter block whose basic fields are in range, before the checks
// that the layout holds together.
bool LooksLikeParameterBlock(const std::uint8_t* boot) {
  std::uint32_t bytesPerSector = U16(boot + 11);
  return PowerOfTwo(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= 32768 && boot[21] >= 0xF0;
}

int Refuse(std::string& problem, std::string text) {
  problem = std::move(text);
  return dos_error::kMediaError;
}

int FromParameterBlock(const std::uint8_t* boot, FatGeometry& g, std::string& problem) {
  g.bytesPerSector = U16(boot + 11);
  g.sectorsPerCluster = boot[13];
  g.reservedSectors = U16(boot + 14);
  g.fatCount = boot[16];
  g.rootEntries = U16(boot + 17);
  g.totalSectors = U16(boot + 19);
  if (g.totalSectors == 0) g.totalSectors = U32(boot + 32);
  g.media = boot[21];
  g.sectorsPerFat = U16(boot + 22);
  g.fromBootSector = true;
  if (g.sectorsPerFat == 0) {
    // FAT32's extended parameter block.
    g.sectorsPerFat = U32(boot + 36);
    std::uint32_t flags = U16(boot + 40);
    g.mirrored = (flags & 0x80) == 0;
    g.activeFat = flags & 0x0F;
    g.rootCluster = U32(boot + 44);
    g.fsInfoSector = U16(boot + 48);
    g.fatBits = 32;
    if (U16(boot + 42) != 0) return Refuse(problem, "its FAT32 version is not 0.0 (unknown file system)");
    if (g.rootEntries != 0)
      return Refuse(problem,
                    "its FAT32 parameter block gives a fixed root directory too (damaged boot sector)");
    if (g.sectorsPerFat == 0 || g.reservedSectors == 0 || g.fatCount == 0)
      return Refuse(problem, "its boot sector gives no room for the FAT (damaged boot sector)");
    if (!g.mirrored && g.activeFat >= g.fatCount)
      return Refuse(problem, "its boot sector names FAT " + std::to_string(g.activeFat) +
                                 " as the active one, beyond its " + std::to_string(g.fatCount) +
                                 " (damaged boot sector)");
    if (g.fsInfoSector == 0xFFFF) g.fsInfoSector = 0;
  }
  if (!PowerOfTwo(g.sectorsPerCluster))
    return Refuse(problem, "its boot sector gives " + std::to_string(g.sectorsPerCluster) +
                               " sectors per cluster (damaged boot sector)");
  if (g.ClusterBytes() > 65536) return Refuse(problem, "its clusters are larger than 64 KB");
  if (g.fatBits != 32 &&
      (g.reservedSectors == 0 || g.fatCount == 0 || g.sectorsPerFat == 0 || g.rootEntries == 0))
    return Refuse(problem,
                  "its boot sector gives no room for the FAT or the root directory (damaged boot sector)");
  return 0;
}

}  // namespace

std::uint32_t FatGeometry::FatBytesUsed() const {
  std::uint64_t entries = std::uint64_t{clusterCount} + 2;
  std::uint64_t bytes = fatBits == 12 ? (entries * 3 + 1) / 2 : entries * (fatBits / 8);
  std::uint64_t sectors = (bytes + bytesPerSector - 1) / bytesPerSector;
  return static_cast<std::uint32_t>(sectors * bytesPerSector);
}

namespace {

// The derived layout, and the checks that it holds together on the device.
int Complete(FatGeometry& g, std::uint64_t deviceSize, std::string& problem) {
  std::uint64_t rootSectors = (std::uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  std::uint64_t systemSectors =
      std::uint64_t{g.reservedSectors} + std::uint64_t{g.fatCount} * g.sectorsPerFat + rootSectors;
  if (systemSectors * g.bytesPerSector > deviceSize)
    return Refuse(problem, "its FATs and root directory lie beyond the end of the image (truncated image)");
  if (g.totalSectors <= systemSectors)
    return Refuse(problem, "its boot sector leaves no data area (damaged boot sector)");
  g.firstDataSector = systemSectors;
  std::uint64_t clusters = (g.totalSectors - systemSectors) / g.sectorsPerCluster;
  if (clusters == 0) return Refuse(problem, "its boot sector leaves no data area (damaged boot sector)");
  if (g.fatBits == 32) {
    // The parameter block decides, as Linux and mtools take it; FAT32's
    // 28-bit entries and a FAT held in memory set the limit.
    if (clusters > kMostFat32Clusters)
      return Refuse(problem, "its " + std::to_string(clusters) + " clusters are more than " +
                                 std::to_string(kMostFat32Clusters) + ", the most this PC can keep track of");
    g.clusterCount = static_cast<std::uint32_t>(clusters);
    if (g.rootCluster < 2 || g.rootCluster > g.MaxCluster())
      return Refuse(problem, "its root directory starts at cluster " + std::to_string(g.rootCluster) +
                                 ", outside the data area (damaged boot sector)");
    if (g.fsInfoSector >= g.reservedSectors) g.fsInfoSector = 0;
  } else {
    // A FAT12/16 parameter block: the cluster count alone decides the
    // entry size.
    if (clusters >= 65525)
      return Refuse(problem, "its FAT16 parameter block gives " + std::to_string(clusters) +
                                 " clusters, more than FAT16 holds (damaged boot sector)");
    g.clusterCount = static_cast<std::uint32_t>(clusters);
    g.fatBits = clusters < 4085 ? 12 : 16;
  }
  if (g.FatBytesUsed() > std::uint64_t{g.sectorsPerFat} * g.bytesPerSector)
    return Refuse(problem, "its FAT of " + std::to_string(g.sectorsPerFat) + " sectors cannot hold its " +
                               std::to_string(clusters) + " clusters (damaged boot sector)");
  return 0;
}

}  // namespace

int ParseFatGeometry(const std::uint8_t* boot, const std::uint8_t* fatStart, std::uint64_t deviceSize,
                     FatGeometry& out, std::string& problem) {
  bool signed55AA = boot[510] == 0x55 && boot[511] == 0xAA;
  bool haveBlock = LooksLikeParameterBlock(boot);
  const MediaLayout* layout = nullptr;
  if (fatStart && fatStart[1] == 0xFF && fatStart[2] == 0xFF) {
    for (const MediaLayout& l : kMediaLayouts)
      if (l.media == fatStart[0] && std::uint64_t{l.sectors} * 512 == deviceSize) layout = &l;
  }
  if (haveBlock && (signed55AA || !layout)) {
    FatGeometry g;
    int error = FromParameterBlock(boot, g, problem);
    if (!error) error = Complete(g, deviceSize, problem);
    if (!error) out = g;
    // An early disk's boot code may only look like a parameter block.
    if (!error || !layout) return error;
  }
  if (!layout) return Refuse(problem, "no FAT file system (boot sector and media byte unknown)");
  FatGeometry g;
  g.bytesPerSector = 512;
  g.sectorsPerCluster = layout->sectorsPerCluster;
  g.reservedSectors = 1;
  g.fatCount = 2;
  g.sectorsPerFat = layout->sectorsPerFat;
  g.rootEntries = layout->rootEntries;
  g.totalSectors = layout->sectors;
  g.media = layout->media;
  g.fromBootSector = false;
  if (int error = Complete(g, deviceSize, problem)) return error;
  out = g;
  return 0;
}

int ReadFatGeometry(BlockDevice& device, FatGeometry& out, std::string& problem) {
  std::array<std::uint8_t, 512> boot{};
  std::array<std::uint8_t, 3> fat{};
  std::uint64_t size = device.Size();
  if (size < 1024) return Refuse(problem, "no FAT file system (the image is too small)");
  if (device.Read(0, boot.data(), boot.size()) != 0 || device.Read(512, fat.data(), fat.size()) != 0)
    return Refuse(problem, "its boot sector cannot be read");
  return ParseFatGeometry(boot.data(), fat.data(), size, out, problem);
}

}  // namespace kt::platform
