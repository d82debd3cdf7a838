// One directory's slots held in memory, with its names hashed and its
// first free slot known, so that a lookup or a new entry costs the same
// however many entries the directory holds. Built once from the disk and
// kept true by the writes of the file system that owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_table.h"

namespace kt::platform {

class FatDirectoryIndex {
 public:
  // Reads every slot of the directory: 0, or 72 as WalkDirectory gives it.
  int Load(BlockDevice& device, const FatGeometry& geometry, const FatTable& table,
           const FatDirectory& directory);

  // The entry DOS finds under that name (the first one, before the end
  // mark), as FindEntry gives it.
  std::optional<FatEntry> Find(const FatName& name) const;
  // The first slot that is free or past the end mark.
  std::optional<std::uint64_t> FreeSlot();
  // The chain's last cluster (0 for the fixed root), for growing it.
  std::uint32_t LastCluster() const { return chain_.empty() ? 0 : chain_.back(); }
  // A cluster of empty slots added at the end of the chain.
  void Grow(std::uint32_t cluster);
  // The slot's bytes as they are now; nullopt for an offset not in it.
  std::optional<FatRawEntry> At(std::uint64_t offset) const;
  // The slot now holds raw. False when the index can no longer follow
  // (an end mark written before the end): drop it then.
  bool Set(std::uint64_t offset, const FatRawEntry& raw);

  std::size_t MemoryBytes() const;

 private:
  std::optional<std::uint32_t> SlotOf(std::uint64_t offset) const;
  std::uint64_t OffsetOf(std::uint32_t slot) const;
  std::uint32_t Lookup(const FatName& name) const;  // the slot + 1, 0 when absent
  void Insert(std::uint32_t slot);
  void Erase(std::uint32_t slot);
  void Rehash(std::size_t capacity);

  FatGeometry geometry_;
  bool fixedRoot_ = false;
  bool fat32_ = false;
  std::vector<FatRawEntry> slots_;
  std::vector<std::uint32_t> chain_;                        // the directory's clusters in order
  std::unordered_map<std::uint32_t, std::uint32_t> place_;  // cluster -> its place in chain_
  std::uint32_t end_ = 0;                                   // the first end mark, or the slot count
  std::uint32_t firstFree_ = 0;                             // no free slot before this one
  bool duplicates_ = false;                                 // a name held twice: the first one counts
  // Open addressing, linear probing: slot + 1 of each visible entry, 0 empty.
  std::vector<std::uint32_t> hash_;
  std::size_t hashed_ = 0;
};

}  // namespace kt::platform
