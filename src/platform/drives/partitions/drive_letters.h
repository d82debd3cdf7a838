// The letters DOS gives the partitions of its hard disks: the first
// primary DOS partition of each disk, then the logical drives of each
// disk in chain order, then the remaining primary DOS partitions.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/drives/partitions/partition_table.h"

namespace kt::platform {

struct LetteredPartition {
  char letter;            // '\0': none is left for it (past Z:)
  std::size_t disk;       // index into the disks given
  std::size_t partition;  // index into that disk's partitions
};

// disks: each hard disk's DOS partitions as FindDosPartitions lists them,
// the first hard disk first; letters are given from first on, in DOS's
// order up to Z:; the partitions past it, still in order, get none.
std::vector<LetteredPartition> DosDriveOrder(const std::vector<std::vector<DosPartition>>& disks, char first);

}  // namespace kt::platform
