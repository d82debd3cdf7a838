// The partitions of a blank hard-disk image for kt-make-hdd-image: one
// primary partition and, when asked, logical drives in an extended
// partition, each in whole cylinders as DOS's FDISK laid them out, and the
// MBR and extended boot records that describe them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_writer.h"

namespace kt::tools {

struct PlannedPartition {
  std::uint32_t start = 0;    // first sector of its file system
  std::uint32_t sectors = 0;  // of its file system
  std::uint32_t record = 0;   // a logical drive's extended boot record; 0 for the primary
  std::uint8_t type = 0;      // set by the caller once the file system is known
};

struct DiskPlan {
  std::uint32_t heads = 16;
  std::uint32_t perTrack = 63;
  std::vector<PlannedPartition> partitions;  // the primary first, then the logical drives
  std::uint32_t extendedStart = 0;
  std::uint32_t extendedSectors = 0;
};

// Lays out a disk of totalSectors (whole cylinders): logical drives of the
// given sizes in megabytes (rounded to cylinders) at its end, the primary
// partition before them. Empty, or what is wrong.
std::string PlanPartitions(std::uint32_t totalSectors, const std::vector<long>& logicalMegabytes,
                           DiskPlan& plan);

// Whether sector lies beyond what CHS addresses reach: such partitions get
// the LBA types (0C, 0E, 0F).
bool BeyondChs(const DiskPlan& plan, std::uint32_t sector);

// The MBR (with the disk signature) and each extended boot record.
void WritePartitionTables(const DiskPlan& plan, std::uint32_t signature, SectorMap& content);

}  // namespace kt::tools
