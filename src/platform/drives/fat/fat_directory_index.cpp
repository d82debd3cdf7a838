// A directory's slots in memory, its names hashed; see fat_directory_index.h.
#include "platform/drives/fat/fat_directory_index.h"

#include <algorithm>

namespace kt::platform {
namespace {

// Keeps all slots of one directory in memory, so names, free slots and device offsets are found
// without reading the disk again. Load fills the slots from a directory walk and hashes the names
// before the end mark; it has to succeed before anything else is called. The hash table holds slot
// numbers plus one, with 0 for empty, and takes the names from the slots themselves, so a slot may
// change only through Set, which keeps both in step. Nothing here writes to the device.
std::uint8_t Upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

// The name as lookups compare it: stored lower case reads as upper case.
FatName KeyOf(const FatRawEntry& raw) {
  FatName key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = Upper(raw[i]);
  return key;
}

// The last step folds high bits into the low ones, since the table mask keeps only those.
std::size_t HashOf(const FatName& name) {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  for (std::uint8_t c : name) value = (value ^ c) * 0x100000001b3ULL;
  return static_cast<std::size_t>(value ^ (value >> 29));
}

// Hidden slots are not free: a long-name piece or a volume label must not be overwritten by a new
// entry.
bool IsFree(const FatRawEntry& raw) {
  SlotKind kind = KindOf(raw);
  return kind == SlotKind::kEnd || kind == SlotKind::kDeleted;
}

}  // namespace

int FatDirectoryIndex::Load(BlockDevice& device, const FatGeometry& geometry, const FatTable& table,
                            const FatDirectory& directory) {
  geometry_ = geometry;
  fat32_ = geometry.fatBits == 32;
  fixedRoot_ = directory.root && !fat32_;
  slots_.clear();
  chain_.clear();
  place_.clear();
  const std::size_t perCluster = geometry.ClusterBytes() / kFatEntryBytes;
  int error = WalkDirectory(device, geometry, table, directory, [&](const FatEntry& entry) {
    // The first slot of each cluster records that cluster's place in the chain. The number is
    // worked back from the offset: 3 clusters into the data area is cluster 5, as numbering starts
    // at 2.
    if (!fixedRoot_ && slots_.size() % perCluster == 0) {
      auto cluster =
          static_cast<std::uint32_t>((entry.offset - geometry.DataOffset()) / geometry.ClusterBytes() + 2);
      place_[cluster] = static_cast<std::uint32_t>(chain_.size());
      chain_.push_back(cluster);
    }
    slots_.push_back(entry.raw);
    // Slots after the end mark are kept as well; FreeSlot hands them out, and Set may bring them
    // into view.
    return true;
  });
  // After an error the slots are partial and the hash is not rebuilt, so the index must be loaded
  // again before use.
  if (error) return error;
  end_ = 0;
  while (end_ < slots_.size() && KindOf(slots_[end_]) != SlotKind::kEnd) ++end_;
  firstFree_ = 0;
  duplicates_ = false;
  hash_.clear();
  hashed_ = 0;
  // The table must exist before the first Insert, which derives its mask from the size. Sizes stay
  // powers of two, starting at 64 and doubling.
  Rehash(64);
  for (std::uint32_t slot = 0; slot < end_; ++slot)
    if (KindOf(slots_[slot]) == SlotKind::kEntry) Insert(slot);
  return 0;
}

std::optional<FatEntry> FatDirectoryIndex::Find(const FatName& name) const {
  std::uint32_t found = Lookup(name);
  if (found == 0) return std::nullopt;
  FatEntry entry;
  entry.raw = slots_[found - 1];
  entry.offset = OffsetOf(found - 1);
  entry.fat32 = fat32_;
  return entry;
}

// The slot is not reserved: the same offset comes back until Set fills it. No free slot ever lies
// before firstFree_, so the search resumes there. An empty result means the directory is full.
std::optional<std::uint64_t> FatDirectoryIndex::FreeSlot() {
  while (firstFree_ < slots_.size() && !IsFree(slots_[firstFree_])) ++firstFree_;
  if (firstFree_ == slots_.size()) return std::nullopt;
  return OffsetOf(firstFree_);
}

void FatDirectoryIndex::Grow(std::uint32_t cluster) {
  place_[cluster] = static_cast<std::uint32_t>(chain_.size());
  chain_.push_back(cluster);
  // Zeroed slots read as end marks. If the directory was full, end_ equalled the old size and now
  // rests on the first new slot, so it needs no change.
  slots_.resize(slots_.size() + geometry_.ClusterBytes() / kFatEntryBytes, FatRawEntry{});
}

std::optional<FatRawEntry> FatDirectoryIndex::At(std::uint64_t offset) const {
  auto slot = SlotOf(offset);
  if (!slot) return std::nullopt;
  return slots_[*slot];
}

// False means either that the offset is no slot of this directory or that an end mark was put
// before end_. In the second case the slot is stored, but end_ and the names after it are as
// before.
bool FatDirectoryIndex::Set(std::uint64_t offset, const FatRawEntry& raw) {
  auto found = SlotOf(offset);
  if (!found) return false;
  std::uint32_t slot = *found;
  // Must come before the slot is overwritten, because Erase finds the hash position through the
  // old name.
  if (slot < end_ && KindOf(slots_[slot]) == SlotKind::kEntry) Erase(slot);
  slots_[slot] = raw;
  SlotKind kind = KindOf(raw);
  if (IsFree(raw)) firstFree_ = std::min(firstFree_, slot);
  if (kind == SlotKind::kEnd) return slot >= end_;  // an end mark moved back hides what follows it
  if (slot < end_) {
    if (kind == SlotKind::kEntry) Insert(slot);
  } else if (slot == end_) {
    // The end mark is gone: what lies up to the next one shows now.
    for (; end_ < slots_.size() && KindOf(slots_[end_]) != SlotKind::kEnd; ++end_)
      if (KindOf(slots_[end_]) == SlotKind::kEntry) Insert(end_);
  }
  // A slot beyond end_ is stored without being hashed; it stays out of sight until the end mark
  // before it is overwritten.
  return true;
}

std::size_t FatDirectoryIndex::MemoryBytes() const {
  // An estimate: each entry of place_ is counted as a flat 32 bytes.
  return slots_.capacity() * sizeof(FatRawEntry) + hash_.capacity() * sizeof(std::uint32_t) +
         chain_.capacity() * sizeof(std::uint32_t) + place_.size() * 32;
}

std::optional<std::uint32_t> FatDirectoryIndex::SlotOf(std::uint64_t offset) const {
  std::uint64_t slot = 0;
  if (fixedRoot_) {
    if (offset < geometry_.RootOffset()) return std::nullopt;
    slot = (offset - geometry_.RootOffset()) / kFatEntryBytes;
  } else {
    if (offset < geometry_.DataOffset()) return std::nullopt;
    std::uint64_t within = offset - geometry_.DataOffset();
    auto place = place_.find(static_cast<std::uint32_t>(within / geometry_.ClusterBytes() + 2));
    if (place == place_.end()) return std::nullopt;
    // With 512-byte clusters of 16 slots, 64 bytes into the third cluster of the chain is slot 2 *
    // 16 + 2 = 34.
    slot = std::uint64_t{place->second} * (geometry_.ClusterBytes() / kFatEntryBytes) +
           within % geometry_.ClusterBytes() / kFatEntryBytes;
  }
  // The division rounds down, so the slot is turned back into an offset to reject one that is not
  // the start of an entry: 40 bytes into the root gives slot 1, which starts at 32. The size test
  // comes first because OffsetOf indexes chain_.
  if (slot >= slots_.size() || OffsetOf(static_cast<std::uint32_t>(slot)) != offset) return std::nullopt;
  return static_cast<std::uint32_t>(slot);
}

std::uint64_t FatDirectoryIndex::OffsetOf(std::uint32_t slot) const {
  if (fixedRoot_) return geometry_.RootOffset() + std::uint64_t{slot} * kFatEntryBytes;
  const std::uint32_t perCluster = geometry_.ClusterBytes() / kFatEntryBytes;
  return geometry_.ClusterOffset(chain_[slot / perCluster]) +
         std::uint64_t{slot % perCluster} * kFatEntryBytes;
}

std::uint32_t FatDirectoryIndex::Lookup(const FatName& name) const {
  const std::size_t mask = hash_.size() - 1;
  // The probe ends at an empty place, which exists because Insert keeps the table at most half
  // full.
  for (std::size_t at = HashOf(name) & mask; hash_[at] != 0; at = (at + 1) & mask)
    if (KeyOf(slots_[hash_[at] - 1]) == name) return hash_[at];
  return 0;
}

void FatDirectoryIndex::Insert(std::uint32_t slot) {
  FatName key = KeyOf(slots_[slot]);
  const std::size_t mask = hash_.size() - 1;
  std::size_t at = HashOf(key) & mask;
  for (; hash_[at] != 0; at = (at + 1) & mask) {
    if (KeyOf(slots_[hash_[at] - 1]) != key) continue;
    // The same name twice, as a damaged directory may hold it: DOS finds
    // the first.
    duplicates_ = true;
    hash_[at] = std::min(hash_[at], slot + 1);
    return;
  }
  hash_[at] = slot + 1;
  // In a table of 64 the 33rd name makes 66 > 64 and doubles it to 128. Repeated names return
  // earlier and are not counted.
  if (++hashed_ * 2 > hash_.size()) Rehash(hash_.size() * 2);
}

void FatDirectoryIndex::Erase(std::uint32_t slot) {
  FatName key = KeyOf(slots_[slot]);
  const std::size_t mask = hash_.size() - 1;
  std::size_t at = HashOf(key) & mask;
  for (; hash_[at] != slot + 1; at = (at + 1) & mask)
    if (hash_[at] == 0) return;  // a second entry of a name: the first one is hashed
  // Backward shift: later entries of the probe run move up into the gap.
  for (std::size_t next = (at + 1) & mask; hash_[next] != 0; next = (next + 1) & mask) {
    std::size_t home = HashOf(KeyOf(slots_[hash_[next] - 1])) & mask;
    // An entry may move into the gap only if its home is not after the gap on the way to its
    // present place; otherwise a probe from its home would miss it. With the gap at 5 and the
    // entry at 7, home 4 moves and home 6 stays. The second half handles a run that wraps past the
    // end of the table.
    bool movable = next > at ? (home <= at || home > next) : (home <= at && home > next);
    if (movable) {
      hash_[at] = hash_[next];
      at = next;
    }
  }
  hash_[at] = 0;
  --hashed_;
  if (!duplicates_) return;
  // The hashed entry was the first of its name, so any other lies after it. The next one takes
  // over, as DOS would now find that one.
  for (std::uint32_t other = slot + 1; other < end_; ++other) {
    if (KindOf(slots_[other]) == SlotKind::kEntry && KeyOf(slots_[other]) == key) {
      Insert(other);
      return;
    }
  }
}

void FatDirectoryIndex::Rehash(std::size_t capacity) {
  std::vector<std::uint32_t> old = std::move(hash_);
  hash_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  // Names in the table are already unique, so each value only needs an empty place and no
  // comparison. The count in hashed_ does not change.
  for (std::uint32_t value : old) {
    if (value == 0) continue;
    std::size_t at = HashOf(KeyOf(slots_[value - 1])) & mask;
    while (hash_[at] != 0) at = (at + 1) & mask;
    hash_[at] = value;
  }
}

}  // namespace kt::platform
