// The state one FAT volume and its open files share: the device, the
// geometry, the FAT in memory, the clusters held by files being written,
// and the steps that change the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_directory_index.h"
#include "platform/drives/fat/fat_table.h"
#include "platform/drives/volume.h"

namespace kt::platform {

class FatFileSystem {
 public:
  // device must outlive the file system.
  FatFileSystem(BlockDevice& device, const FatGeometry& geometry) : device_(device), geometry_(geometry) {}
  // The same, keeping device (and what lies below it) alive.
  FatFileSystem(std::shared_ptr<BlockDevice> device, const FatGeometry& geometry)
      : owner_(std::move(device)), device_(*owner_), geometry_(geometry) {}
  int Load();

  BlockDevice& Device() { return device_; }
  const FatGeometry& Geometry() const { return geometry_; }
  const FatTable& Table() const { return table_; }

  // The directory a path names: 0, 76, or 72 for a damaged disk.
  int Resolve(const VolumePath& path, FatDirectory& out);
  // An entry by name: 0, 53, 72.
  int FindEntry(const FatDirectory& directory, const FatName& name, FatEntry& out);
  // The first cluster of a file's data, checked against its size: the chain
  // must hold enough clusters, each in the data area and none twice. 0 or
  // 72 (a damaged disk's code, as DOS gives for a bad sector).
  int CheckChain(std::uint32_t first, std::uint64_t size);

  // A free cluster from the moving hint, held for the caller until it is
  // released or a step links it into the FAT; 0 when none is left.
  std::uint32_t Reserve();
  void Release(std::uint32_t cluster);
  std::uint64_t FreeClusters() const;

  // A file's data clusters under name in directory, replacing a file of
  // that name: 0, 75, 76, 5 (a full root), kDiskFull, 72.
  int CommitFile(const VolumePath& directory, const FatName& name, const NewFileInfo& info,
                 const std::vector<std::uint32_t>& clusters, std::uint32_t size);
  int MakeDirectory(const VolumePath& directory, const FatName& name);
  int RemoveFile(const VolumePath& directory, const FatName& name);
  // 5 when the root is full and the name is not there (DOS says "access
  // denied" then), 75 for a name that may not be replaced; else 0, 76, 72.
  int CheckCreate(const VolumePath& directory, const FatName& name);

  // Steps commit together, up to steps of them (or 64 MB of file data)
  // in one commit of the device, and before a removal; 1, the start, makes
  // each step its own commit. A crash undoes the last group whole.
  void GroupSteps(std::uint32_t steps) { groupLimit_ = steps > 0 ? steps : 1; }
  // Commits the steps of the group under way (Flush): 0, or the device's
  // code with every step of the group undone.
  int CommitGroup();
  bool GroupPending() const { return groupSteps_ > 0; }

 private:
  // A free slot for a new entry, growing a subdirectory by a cluster when
  // it is full: 0, 5 (the root is full), kDiskFull (no cluster), 72.
  int FreeSlot(const FatDirectory& directory, std::uint64_t& offset);
  int WriteEntry(const FatDirectory& directory, std::uint64_t offset, const FatRawEntry& raw);
  // The directory's index, read from the disk when it is not held.
  int IndexOf(const FatDirectory& directory, FatDirectoryIndex*& out);
  void DropIndex(const FatDirectory& directory);
  // Frees a committed chain in the FAT as far as it is sound.
  void FreeChain(std::uint32_t first);
  std::uint32_t TryReserve();
  // Ends a step: the FAT changes to every copy, and the group's commit
  // when it is full. On failure everything the step did is undone.
  int FinishStep(int error);
  // FAT32's FSInfo sector: the free count and the next-free hint as the
  // FAT in memory has them, in the step under way.
  int WriteFsInfo();

  std::shared_ptr<BlockDevice> owner_;  // null when the device is lent
  BlockDevice& device_;
  FatGeometry geometry_;
  FatTable table_;
  std::vector<bool> reserved_;
  std::uint32_t reservedCount_ = 0;
  std::uint32_t hint_ = 2;
  std::uint32_t lastUsable_ = 1;  // the last cluster wholly inside the device
  // The step under way: entries as they were, clusters it took, clusters
  // it freed.
  std::vector<std::pair<std::uint64_t, FatRawEntry>> stepEntries_;
  std::vector<std::uint32_t> stepClusters_;
  std::vector<std::uint32_t> stepFreed_;
  // The group of steps not yet committed: entries as they were before it,
  // the clusters it freed (held until the commit), its steps and bytes.
  static constexpr std::uint64_t kGroupBytes = std::uint64_t{64} << 20;
  std::uint32_t groupLimit_ = 1;
  std::vector<std::pair<std::uint64_t, FatRawEntry>> groupEntries_;
  std::vector<std::uint32_t> groupHeld_;
  std::uint32_t groupSteps_ = 0;
  std::uint64_t groupBytes_ = 0;
  std::uint32_t grown_ = 0;  // a subdirectory's cluster added in this step
  bool fsInfo_ = false;      // FAT32 with an FSInfo sector whose signatures hold
  // The directories in use, by first cluster (0: the root), the most
  // recently used last.
  static constexpr std::size_t kIndexedDirectories = 8;
  std::vector<std::pair<std::uint32_t, std::unique_ptr<FatDirectoryIndex>>> indexes_;
};

}  // namespace kt::platform
