// Lookups, cluster allocation and the committed steps of one FAT volume.
#include "platform/drives/fat/fat_file_system.h"

#include <algorithm>
#include <optional>

#include "platform/clock/pc_clock.h"
#include "platform/dos.h"

namespace kt::platform {
namespace {

// Turns paths and names into directory entries and carries out changes to the volume as steps. A
// step edits the FAT in memory, writes its entry through WriteEntry, which saves the old bytes,
// and must end in FinishStep, which writes the FAT out or undoes the step. Finished steps gather
// in a group until CommitGroup commits them on the device or rolls them all back. The reserved_
// flags keep clusters that read as free in the FAT from being handed out while a file, the step or
// the uncommitted group holds them. Load has to succeed before anything else is called.
constexpr std::uint8_t kKeptAttributes =
    dos_attribute::kReadOnly | dos_attribute::kHidden | dos_attribute::kSystem | dos_attribute::kArchive;

FatName DotName(int dots) {
  FatName name;
  name.fill(' ');
  for (int i = 0; i < dots; ++i) name[static_cast<std::size_t>(i)] = '.';
  return name;
}

}  // namespace

int FatFileSystem::Load() {
  if (int error = table_.Load(device_, geometry_)) return error;
  fsInfo_ = false;
  // FSInfo is optional: a failed read or a wrong signature only leaves fsInfo_ false, which turns
  // WriteFsInfo into a no-op, and the volume still loads.
  if (geometry_.fatBits == 32 && geometry_.fsInfoSector != 0) {
    std::vector<std::uint8_t> sector(geometry_.bytesPerSector);
    if (device_.Read(std::uint64_t{geometry_.fsInfoSector} * geometry_.bytesPerSector, sector.data(),
                     sector.size()) == 0) {
      auto u32 = [&](std::size_t at) {
        return std::uint32_t{sector[at]} | std::uint32_t{sector[at + 1]} << 8 |
               std::uint32_t{sector[at + 2]} << 16 | std::uint32_t{sector[at + 3]} << 24;
      };
      fsInfo_ = u32(0) == 0x41615252 && u32(484) == 0x61417272 && u32(508) == 0xAA550000;
    }
  }
  reserved_.assign(std::size_t{geometry_.MaxCluster()} + 1, false);
  reservedCount_ = 0;
  std::uint64_t size = device_.Size();
  lastUsable_ = 1;
  if (size > geometry_.DataOffset()) {
    // Data clusters are numbered from 2, so 10 whole clusters are 2 to 11 and the last one is
    // whole + 1. A device that ends before the data area leaves lastUsable_ at 1, and nothing can
    // be reserved.
    std::uint64_t whole = (size - geometry_.DataOffset()) / geometry_.ClusterBytes();
    lastUsable_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(geometry_.MaxCluster(), whole + 1));
  }
  return 0;
}

int FatFileSystem::Resolve(const VolumePath& path, FatDirectory& out) {
  FatDirectory current;
  for (const std::string& level : path) {
    std::optional<FatName> name = ToFatName(level);
    if (!name) return dos_error::kPathNotFound;
    FatEntry entry;
    int error = FindEntry(current, *name, entry);
    if (error == dos_error::kNoMatch) return dos_error::kPathNotFound;
    if (error) return error;
    if (!entry.IsDirectory()) return dos_error::kPathNotFound;
    // Checked before the cluster becomes the current directory, because IndexOf uses it as its key
    // and 0 there stands for the root.
    if (!table_.IsNext(entry.FirstCluster())) return dos_error::kMediaError;
    current = {false, entry.FirstCluster()};
  }
  out = current;
  return 0;
}

int FatFileSystem::FindEntry(const FatDirectory& directory, const FatName& name, FatEntry& out) {
  FatDirectoryIndex* index = nullptr;
  if (int error = IndexOf(directory, index)) return error;
  std::optional<FatEntry> found = index->Find(name);
  if (!found) return dos_error::kNoMatch;
  out = *found;
  return 0;
}

// The pointer handed out survives rotation and growth of the vector, since the index itself sits
// behind a unique_ptr. It dies with eviction, DropIndex or a cleared cache, so it must not be kept
// from one operation to the next.
int FatFileSystem::IndexOf(const FatDirectory& directory, FatDirectoryIndex*& out) {
  std::uint32_t key = directory.root ? 0 : directory.firstCluster;
  for (auto it = indexes_.begin(); it != indexes_.end(); ++it) {
    if (it->first != key) continue;
    // The most recently used last: the first one goes when room is needed.
    std::rotate(it, it + 1, indexes_.end());
    out = indexes_.back().second.get();
    return 0;
  }
  auto index = std::make_unique<FatDirectoryIndex>();
  // Loaded before anything is evicted, so a failed read costs none of the indexes already held.
  if (int error = index->Load(device_, geometry_, table_, directory)) return error;
  if (indexes_.size() == kIndexedDirectories) indexes_.erase(indexes_.begin());
  indexes_.emplace_back(key, std::move(index));
  out = indexes_.back().second.get();
  return 0;
}

int FatFileSystem::CheckChain(std::uint32_t first, std::uint64_t size) {
  // Rounded up: with 4096-byte clusters, 4097 bytes need (4097 + 4095) / 4096 = 2 clusters. A size
  // of 0 needs none, and first is then not looked at.
  std::uint64_t needed = (size + geometry_.ClusterBytes() - 1) / geometry_.ClusterBytes();
  if (needed == 0) return 0;
  std::vector<bool> seen(std::size_t{geometry_.MaxCluster()} + 1);
  std::uint32_t cluster = first;
  for (std::uint64_t i = 0;; ++i) {
    // Out of the data area, free, bad, or ended early; or a loop.
    if (!table_.IsNext(cluster) || seen[cluster]) return dos_error::kMediaError;
    seen[cluster] = true;
    // Stops at the last cluster needed without following its link, so a chain longer than the size
    // calls for is accepted.
    if (i + 1 == needed) return 0;
    cluster = table_.Get(cluster);
  }
}

std::uint32_t FatFileSystem::Reserve() {
  std::uint32_t cluster = TryReserve();
  // Clusters the group freed are held until it commits; a full disk
  // commits it to have them.
  if (cluster == 0 && !groupHeld_.empty() && CommitGroup() == 0) cluster = TryReserve();
  return cluster;
}

std::uint32_t FatFileSystem::TryReserve() {
  // The number of clusters from 2 to lastUsable_, 10 when the last is 11. The hint moves on with
  // every try and wraps to 2, so a fruitless search visits each cluster once and ends.
  std::uint32_t span = lastUsable_ >= 2 ? lastUsable_ - 1 : 0;
  for (std::uint32_t tried = 0; tried < span; ++tried) {
    std::uint32_t cluster = hint_;
    hint_ = hint_ >= lastUsable_ ? 2 : hint_ + 1;
    if (cluster < 2 || cluster > lastUsable_) continue;
    // A zero in the FAT is not enough: clusters of files being written, and those freed by steps
    // not yet committed, also read as 0 and are told apart only by reserved_.
    if (table_.Get(cluster) == 0 && !reserved_[cluster]) {
      reserved_[cluster] = true;
      ++reservedCount_;
      return cluster;
    }
  }
  return 0;
}

// Releasing a cluster that is not held does nothing, so the count stays equal to the number of set
// flags. The FAT is not touched: a linked cluster stays in use.
void FatFileSystem::Release(std::uint32_t cluster) {
  if (cluster < reserved_.size() && reserved_[cluster]) {
    reserved_[cluster] = false;
    --reservedCount_;
  }
}

std::uint64_t FatFileSystem::FreeClusters() const {
  // The FAT keeps its count; clusters past the end of the device (a
  // partition a little smaller than its file system) are never given out.
  std::uint64_t count = table_.FreeEntries();
  for (std::uint32_t cluster = std::max<std::uint32_t>(lastUsable_ + 1, 2); cluster <= geometry_.MaxCluster();
       ++cluster)
    if (table_.Get(cluster) == 0) --count;
  // Held clusters usually still read as free and are taken off here. One already linked but not
  // yet released is taken off as well, so the unsigned difference is kept from wrapping below 0.
  return count > reservedCount_ ? count - reservedCount_ : 0;
}

void FatFileSystem::FreeChain(std::uint32_t first) {
  std::vector<bool> seen(std::size_t{geometry_.MaxCluster()} + 1);
  for (std::uint32_t cluster = first; table_.IsNext(cluster) && !seen[cluster];) {
    seen[cluster] = true;
    // Read before the entry is zeroed, which would lose the rest of the chain. A first cluster of
    // 0, as an empty file has, never enters the loop.
    std::uint32_t next = table_.Get(cluster);
    if (next == 0) return;  // already free: a damaged chain ends here
    table_.Set(cluster, 0);
    stepFreed_.push_back(cluster);
    cluster = next;
  }
}

int FatFileSystem::WriteEntry(const FatDirectory& directory, std::uint64_t offset, const FatRawEntry& raw) {
  FatDirectoryIndex* index = nullptr;
  if (int error = IndexOf(directory, index)) return error;
  int error = 0;
  if (grown_ != 0 && offset == geometry_.ClusterOffset(grown_)) {
    // The directory's new cluster: nothing committed refers to it yet, so
    // it is written whole and fresh, the entry first and zeros after.
    std::vector<std::uint8_t> content(geometry_.ClusterBytes());
    std::copy(raw.begin(), raw.end(), content.begin());
    error = device_.WriteFresh(offset, content.data(), content.size());
  } else {
    // The entry as it was, for undoing the step.
    std::optional<FatRawEntry> old = index->At(offset);
    if (!old) return dos_error::kMediaError;
    // Recorded before the write, so that a write that fails partway is undone by FinishStep too.
    stepEntries_.emplace_back(offset, *old);
    error = device_.Write(offset, raw.data(), raw.size());
  }
  // The index follows only a successful write. After a failed one the caller's FinishStep clears
  // all indexes, and a dropped index is read from the disk again by IndexOf.
  if (!error && !index->Set(offset, raw)) DropIndex(directory);
  return error;
}

void FatFileSystem::DropIndex(const FatDirectory& directory) {
  std::uint32_t key = directory.root ? 0 : directory.firstCluster;
  std::erase_if(indexes_, [&](const auto& held) { return held.first == key; });
}

// May change the FAT in memory and take a cluster, so the caller has to end the step with
// FinishStep whether this succeeds or not.
int FatFileSystem::FreeSlot(const FatDirectory& directory, std::uint64_t& offset) {
  FatDirectoryIndex* index = nullptr;
  if (int error = IndexOf(directory, index)) return error;
  if (std::optional<std::uint64_t> free = index->FreeSlot()) {
    offset = *free;
    return 0;
  }
  // FAT12/16's root has a fixed number of entries; DOS says "access
  // denied" when they are all taken.
  if (directory.root && geometry_.fatBits != 32) return dos_error::kMakeDirectoryFailed;
  // Reserve may commit the group, and a failed commit clears the indexes. It then returns 0, so
  // the index pointer is not used again on that path.
  std::uint32_t grown = Reserve();
  if (grown == 0) return kDiskFull;
  stepClusters_.push_back(grown);
  // Tells WriteEntry that this cluster has no contents yet and must be written whole.
  grown_ = grown;
  table_.Set(index->LastCluster(), grown);
  table_.Set(grown, table_.EndMark());
  index->Grow(grown);
  offset = geometry_.ClusterOffset(grown);
  return 0;
}

int FatFileSystem::WriteFsInfo() {
  if (!fsInfo_) return 0;
  std::uint8_t counts[8];
  std::uint32_t values[2] = {table_.FreeEntries(), hint_};
  // Little-endian, the free count at bytes 488 to 491 and the hint at 492 to 495: k = 5 takes
  // values[1] >> 8, the hint's second byte.
  for (int k = 0; k < 8; ++k) counts[k] = static_cast<std::uint8_t>(values[k / 4] >> (8 * (k % 4)));
  return device_.Write(std::uint64_t{geometry_.fsInfoSector} * geometry_.bytesPerSector + 488, counts,
                       sizeof counts);
}

int FatFileSystem::FinishStep(int error) {
  // Taken before UndoStep resets the step's record, since the failure path still needs the answer
  // afterwards.
  bool changed = table_.Changed();
  if (!error) error = table_.WriteChanges(device_);
  if (!error && changed) error = WriteFsInfo();
  if (error) {
    table_.UndoStep(device_);
    if (changed) WriteFsInfo();
    // Newest first, so that an offset written twice ends with its oldest bytes.
    for (auto undo = stepEntries_.rbegin(); undo != stepEntries_.rend(); ++undo)
      device_.Write(undo->first, undo->second.data(), undo->second.size());
    // Built from bytes the step changed: read again when next needed.
    indexes_.clear();
  } else {
    table_.KeepStep();
    groupEntries_.insert(groupEntries_.end(), stepEntries_.begin(), stepEntries_.end());
    // What the step freed, the disk still holds until the group commits:
    // no new data may go there before.
    for (std::uint32_t cluster : stepFreed_) {
      // A cluster enters groupHeld_ only when its flag is set here, so that one hold is matched by
      // one release.
      if (reserved_[cluster]) continue;
      reserved_[cluster] = true;
      ++reservedCount_;
      groupHeld_.push_back(cluster);
    }
    ++groupSteps_;
  }
  // After success the nonzero FAT entries keep these clusters in use; after a failure they are
  // free for others again.
  for (std::uint32_t cluster : stepClusters_) Release(cluster);
  stepClusters_.clear();
  stepEntries_.clear();
  stepFreed_.clear();
  grown_ = 0;
  if (error) return error;
  // A group limit of 1 makes this step commit at once, and a commit error is then returned as the
  // step's own.
  return groupSteps_ >= groupLimit_ || groupBytes_ >= kGroupBytes ? CommitGroup() : 0;
}

int FatFileSystem::CommitGroup() {
  int error = device_.Commit();
  if (error) {
    // Undone whole, as the journal undoes it after a crash.
    table_.UndoGroup(device_);
    // Comes after UndoGroup, so that the free count written is the restored one.
    WriteFsInfo();
    for (auto undo = groupEntries_.rbegin(); undo != groupEntries_.rend(); ++undo)
      device_.Write(undo->first, undo->second.data(), undo->second.size());
    indexes_.clear();
  } else {
    table_.KeepGroup();
  }
  // Needed no longer in either case: after a commit the clusters are free on the disk too, and
  // after an undo their FAT entries are in use again.
  for (std::uint32_t cluster : groupHeld_) Release(cluster);
  groupHeld_.clear();
  groupEntries_.clear();
  groupSteps_ = 0;
  groupBytes_ = 0;
  return error;
}

int FatFileSystem::CheckCreate(const VolumePath& directory, const FatName& name) {
  FatDirectory where;
  if (int error = Resolve(directory, where)) return error;
  FatEntry existing;
  int error = FindEntry(where, name, existing);
  if (error == 0) {
    if (existing.IsDirectory() || (existing.Attributes() & (dos_attribute::kReadOnly |
                                                            dos_attribute::kHidden | dos_attribute::kSystem)))
      return dos_error::kAccessDenied;
    return 0;
  }
  if (error != dos_error::kNoMatch) return error;
  // No cluster is reserved here, so CommitFile can still fail with kDiskFull when the directory
  // has to grow.
  if (!where.root || geometry_.fatBits == 32) return 0;  // a chain grows at commit
  FatDirectoryIndex* index = nullptr;
  if ((error = IndexOf(where, index))) return error;
  return index->FreeSlot() ? 0 : dos_error::kMakeDirectoryFailed;  // a full root: "access denied" in DOS
}

int FatFileSystem::CommitFile(const VolumePath& directory, const FatName& name, const NewFileInfo& info,
                              const std::vector<std::uint32_t>& clusters, std::uint32_t size) {
  FatDirectory where;
  if (int error = Resolve(directory, where)) return error;
  FatEntry existing;
  std::uint64_t slot = 0;
  int error = FindEntry(where, name, existing);
  if (error == 0) {
    // Nothing has been changed yet, so this returns without FinishStep.
    if (existing.IsDirectory() || (existing.Attributes() & (dos_attribute::kReadOnly |
                                                            dos_attribute::kHidden | dos_attribute::kSystem)))
      return dos_error::kAccessDenied;
    slot = existing.offset;
    // Freed before the new chain is linked: a damaged old chain that runs
    // into a free cluster stops there and cannot reach the new clusters.
    FreeChain(existing.FirstCluster());
  } else if (error == dos_error::kNoMatch) {
    if ((error = FreeSlot(where, slot))) return FinishStep(error);
  } else {
    return error;
  }
  // Clusters 5, 6 and 9 become 5 to 6, 6 to 9 and 9 to the end mark. An empty file links nothing
  // and gets first cluster 0 in its entry.
  for (std::size_t i = 0; i < clusters.size(); ++i)
    table_.Set(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : table_.EndMark());
  groupBytes_ += size;
  DosStamp stamp = info.stamp == DosStamp{} ? DosStampNow() : info.stamp;
  // Bits outside the kept set, such as the directory bit, are dropped from what the caller asks
  // for, and the archive bit is set on every file written.
  std::uint8_t attributes = (info.attributes & kKeptAttributes) | dos_attribute::kArchive;
  FatRawEntry raw = MakeFatEntry(name, attributes, stamp, clusters.empty() ? 0 : clusters.front(), size);
  return FinishStep(WriteEntry(where, slot, raw));
}

int FatFileSystem::MakeDirectory(const VolumePath& directory, const FatName& name) {
  FatDirectory where;
  if (int error = Resolve(directory, where)) return error;
  FatEntry existing;
  int error = FindEntry(where, name, existing);
  if (error == 0) return dos_error::kAccessDenied;
  if (error != dos_error::kNoMatch) return error;
  std::uint64_t slot = 0;
  if ((error = FreeSlot(where, slot)))
    return FinishStep(error == kDiskFull ? dos_error::kMakeDirectoryFailed : error);
  std::uint32_t cluster = Reserve();
  // The parent may have grown in FreeSlot just before; FinishStep takes that back along with the
  // rest.
  if (cluster == 0) return FinishStep(dos_error::kMakeDirectoryFailed);
  stepClusters_.push_back(cluster);
  DosStamp now = DosStampNow();
  std::vector<std::uint8_t> content(geometry_.ClusterBytes());
  FatRawEntry dot = MakeFatEntry(DotName(1), dos_attribute::kDirectory, now, cluster, 0);
  // The parent is written as cluster 0 when it is the root, even on FAT32, where the root has a
  // cluster chain of its own.
  FatRawEntry dotDot =
      MakeFatEntry(DotName(2), dos_attribute::kDirectory, now, where.root ? 0 : where.firstCluster, 0);
  std::copy(dot.begin(), dot.end(), content.begin());
  std::copy(dotDot.begin(), dotDot.end(), content.begin() + kFatEntryBytes);
  // The zeros after the two dot entries serve as the end mark of the new directory.
  if ((error = device_.WriteFresh(geometry_.ClusterOffset(cluster), content.data(), content.size())))
    return FinishStep(error);
  table_.Set(cluster, table_.EndMark());
  return FinishStep(WriteEntry(where, slot, MakeFatEntry(name, dos_attribute::kDirectory, now, cluster, 0)));
}

int FatFileSystem::RemoveFile(const VolumePath& directory, const FatName& name) {
  // What was written so far may depend on this file (an archive that was
  // expanded): it is committed before the file goes.
  if (groupSteps_ > 0) {
    if (int error = CommitGroup()) return error;
  }
  FatDirectory where;
  if (int error = Resolve(directory, where)) return error;
  FatEntry entry;
  if (int error = FindEntry(where, name, entry)) return error;
  if (entry.IsDirectory()) return dos_error::kNoMatch;
  // Only read-only protects a file here; hidden and system files can be removed, though CommitFile
  // refuses to replace them.
  if (entry.Attributes() & dos_attribute::kReadOnly) return dos_error::kAccessDenied;
  FreeChain(entry.FirstCluster());
  FatRawEntry deleted = entry.raw;
  // 0xE5 in the first byte marks a FAT slot as deleted; the other bytes stay as they were.
  deleted[0] = 0xE5;
  return FinishStep(WriteEntry(where, entry.offset, deleted));
}

}  // namespace kt::platform
