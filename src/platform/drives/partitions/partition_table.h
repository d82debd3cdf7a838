// Where the DOS file systems lie in a hard-disk image: the DOS partitions
// of its MBR, or the whole image when it starts with a FAT boot sector
// ("superfloppy").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

struct DosPartition {
  std::uint64_t offset = 0;  // bytes from the start of the image
  std::uint64_t length = 0;
  std::uint8_t type = 0;  // the MBR type; 0 for a whole-image file system
  int number = 0;         // 1-4 in the MBR; 0 for a whole-image file system
};

// What the first sector says: the primary DOS partitions in table order
// (or the one whole-image file system), and the extended partition.
struct PrimaryTable {
  std::vector<DosPartition> dos;
  std::optional<DosPartition> extended;  // its chain not yet read
  // Every primary partition but the extended one, in sectors [start, end).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;
  // What the other partitions are, for a message: "partition 1 is Linux (type 83)".
  std::string others;
};

// sector0 holds the image's first bytes (at least 512 are looked at);
// name is how messages call the image. Null with a message naming what was
// found ("disk.img: partition 1 is FAT32 (type 0C); ...") when there is
// neither a DOS partition nor an extended one.
std::optional<PrimaryTable> ReadPrimaryTable(std::span<const std::uint8_t> sector0, std::uint64_t diskSize,
                                             const std::string& name, std::string& problem);

// Every DOS partition of disk, primaries first in table order. Null with a
// message as above; never empty.
std::optional<std::vector<DosPartition>> FindDosPartitions(BlockDevice& disk, const std::string& name,
                                                           std::string& problem);

// Whether the partition of disk holds a formatted boot sector, which ends
// in 55 AA; a partition fresh from the partitioning tool holds zeros or old
// data there.
bool PartitionFormatted(BlockDevice& disk, const DosPartition& partition);

}  // namespace kt::platform
