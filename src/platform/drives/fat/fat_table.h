// One copy of a volume's FAT held in memory (at most 128 KB for FAT16),
// its 12-, 16- and 28-bit entries, and the sectors a step changed, written
// to every copy in use on the device together; a group of steps commits
// at once, and a failed step is undone without the group's others.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/fat/fat_boot_sector.h"

namespace kt::platform {

class FatTable {
 public:
  // Reads the first copy: 0 or 72.
  int Load(BlockDevice& device, const FatGeometry& geometry);

  std::uint32_t Get(std::uint32_t cluster) const;
  // Records the sector's earlier bytes the first time a step changes it.
  void Set(std::uint32_t cluster, std::uint32_t value);

  // A value that names a following cluster of the data area.
  bool IsNext(std::uint32_t value) const { return value >= 2 && value <= maxCluster_; }
  bool IsEnd(std::uint32_t value) const {
    return value >= (bits_ == 12 ? 0xFF8u : bits_ == 16 ? 0xFFF8u : 0x0FFFFFF8u);
  }
  std::uint32_t EndMark() const { return bits_ == 12 ? 0xFFFu : bits_ == 16 ? 0xFFFFu : 0x0FFFFFFFu; }
  // Entries 2.. that are 0, as the FAT holds them now.
  std::uint32_t FreeEntries() const { return free_; }

  // The sectors the step under way changed, to every FAT copy (Write, not
  // committed).
  int WriteChanges(BlockDevice& device) const;
  // Whether the step changed an entry.
  bool Changed() const { return !stepBefore_.empty(); }
  // The step is done: it stays in the group until the group commits.
  void KeepStep() { stepBefore_.clear(); }
  // The step failed: its earlier bytes back in memory and, as far as the
  // device lets, on it; the group's earlier steps stay.
  void UndoStep(BlockDevice& device);
  // The group is on the device: forget the earlier bytes.
  void KeepGroup() { groupBefore_.clear(); }
  // The group's commit failed: every step of it undone, as UndoStep does.
  void UndoGroup(BlockDevice& device);

 private:
  void Touch(std::uint32_t byteOffset);
  std::uint32_t CountFree() const;
  void Restore(BlockDevice& device, std::map<std::uint32_t, std::vector<std::uint8_t>>& before);

  const FatGeometry* geometry_ = nullptr;
  int bits_ = 12;
  std::uint32_t maxCluster_ = 1;
  std::uint32_t free_ = 0;
  std::vector<std::uint8_t> bytes_;
  // Sector index: its bytes before the step, and before the group of steps
  // that commits together.
  std::map<std::uint32_t, std::vector<std::uint8_t>> stepBefore_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> groupBefore_;
};

}  // namespace kt::platform
