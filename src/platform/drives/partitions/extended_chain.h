// The logical drives of an extended partition: the chain of extended boot
// records, each naming one logical partition and the next record. A chain
// that loops, leaves its extended partition or overlaps anything else is
// refused, never followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/partitions/partition_table.h"

namespace kt::platform {

// A range of sectors already taken on the disk, [start, end).
struct SectorRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The DOS logical drives (FAT12, FAT16, FAT32) of the extended partition
// at sectors [start, start + count) of disk, in chain order, numbered from
// 5 as every logical partition is counted. taken: the primaries, which no
// record nor logical partition may overlap. Null with a message for the
// user ("disk.img: the extended partition's chain loops at sector 4096").
std::optional<std::vector<DosPartition>> ReadExtendedChain(BlockDevice& disk, std::uint64_t start,
                                                           std::uint64_t count,
                                                           const std::vector<SectorRange>& taken,
                                                           const std::string& name, std::string& problem);

}  // namespace kt::platform
