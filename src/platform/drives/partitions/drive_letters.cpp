// DOS's drive-letter order; see drive_letters.h.
#include "platform/drives/partitions/drive_letters.h"

#include <cstdint>

namespace kt::platform {

namespace {

bool IsLogical(const DosPartition& partition) { return partition.number >= 5; }

}  // namespace

std::vector<LetteredPartition> DosDriveOrder(const std::vector<std::vector<DosPartition>>& disks,
                                             char first) {
  std::vector<LetteredPartition> order;
  char next = first;
  auto give = [&](std::size_t disk, std::size_t partition) {
    order.push_back({next <= 'Z' ? next : '\0', disk, partition});
    if (next <= 'Z') next = static_cast<char>(next + 1);
  };
  std::vector<std::size_t> firstPrimary(disks.size(), SIZE_MAX);
  for (std::size_t d = 0; d < disks.size(); ++d) {
    for (std::size_t p = 0; p < disks[d].size(); ++p) {
      if (IsLogical(disks[d][p])) continue;
      firstPrimary[d] = p;
      give(d, p);
      break;
    }
  }
  for (std::size_t d = 0; d < disks.size(); ++d)
    for (std::size_t p = 0; p < disks[d].size(); ++p)
      if (IsLogical(disks[d][p])) give(d, p);
  for (std::size_t d = 0; d < disks.size(); ++d)
    for (std::size_t p = 0; p < disks[d].size(); ++p)
      if (!IsLogical(disks[d][p]) && p != firstPrimary[d]) give(d, p);
  return order;
}

}  // namespace kt::platform
