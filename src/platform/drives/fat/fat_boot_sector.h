// The layout of a FAT12, FAT16 or FAT32 volume: from the BIOS parameter
// block of its boot sector or, on early disks without one, from the image
// size and the media byte at the start of the first FAT.
#pragma once

#include <cstdint>
#include <string>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

struct FatGeometry {
  std::uint32_t bytesPerSector = 512;
  std::uint32_t sectorsPerCluster = 1;
  std::uint32_t reservedSectors = 1;
  std::uint32_t fatCount = 2;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootEntries = 0;
  std::uint64_t totalSectors = 0;
  std::uint8_t media = 0;
  bool fromBootSector = true;  // false: from the media byte table
  // FAT32 only: the root directory's first cluster, the FSInfo sector (0:
  // none), and which FAT copies are in use (every one when mirrored, else
  // only the active one).
  std::uint32_t rootCluster = 0;
  std::uint32_t fsInfoSector = 0;
  bool mirrored = true;
  std::uint32_t activeFat = 0;
  // Derived by CheckFatGeometry.
  int fatBits = 12;
  std::uint32_t clusterCount = 0;  // data clusters, numbered 2..clusterCount+1
  std::uint64_t firstDataSector = 0;

  std::uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  std::uint32_t MaxCluster() const { return clusterCount + 1; }
  std::uint64_t FatOffset(std::uint32_t copy) const {
    return (std::uint64_t{reservedSectors} + std::uint64_t{copy} * sectorsPerFat) * bytesPerSector;
  }
  std::uint64_t RootOffset() const { return FatOffset(fatCount); }
  std::uint64_t DataOffset() const { return firstDataSector * bytesPerSector; }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return DataOffset() + std::uint64_t{cluster - 2} * ClusterBytes();
  }
  // Bytes of FAT that hold the entries of every cluster, whole sectors.
  std::uint32_t FatBytesUsed() const;
  // The FAT copy that is read, and whether copy k is written.
  std::uint32_t ReadCopy() const { return mirrored ? 0 : activeFat; }
  bool WritesCopy(std::uint32_t copy) const { return mirrored || copy == activeFat; }
};

// Parses the first sector (at least 512 bytes) and the first FAT's first
// three bytes for a device of deviceSize bytes. 0, or a media error (72)
// with problem a sentence about the disk ("no FAT file system ...").
int ParseFatGeometry(const std::uint8_t* bootSector, const std::uint8_t* fatStart, std::uint64_t deviceSize,
                     FatGeometry& out, std::string& problem);

// Reads what ParseFatGeometry needs from the device.
int ReadFatGeometry(BlockDevice& device, FatGeometry& out, std::string& problem);

}  // namespace kt::platform
