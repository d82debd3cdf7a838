// FAT entries in memory and their changes, written to every FAT copy.
#include "platform/drives/fat/fat_table.h"

#include <algorithm>

#include "platform/dos.h"

namespace kt::platform {

// Holds one copy of the FAT in memory, decodes and changes its 12, 16 or 32-bit entries, and
// writes changed sectors to the copies the geometry selects. Set calls Touch before it alters a
// byte, so the step and the group each have the sectors as they were; WriteChanges uses the step's
// record as its list of sectors, and Restore puts old images back. The geometry is kept by pointer
// and must outlive the table.
int FatTable::Load(BlockDevice& device, const FatGeometry& geometry) {
  geometry_ = &geometry;
  bits_ = geometry.fatBits;
  maxCluster_ = geometry.MaxCluster();
  bytes_.assign(geometry.FatBytesUsed(), 0);
  stepBefore_.clear();
  groupBefore_.clear();
  if (device.Read(geometry.FatOffset(geometry.ReadCopy()), bytes_.data(), bytes_.size()) != 0)
    return dos_error::kMediaError;
  free_ = CountFree();
  return 0;
}

std::uint32_t FatTable::CountFree() const {
  std::uint32_t count = 0;
  for (std::uint32_t cluster = 2; cluster <= maxCluster_; ++cluster)
    if (Get(cluster) == 0) ++count;
  return count;
}

std::uint32_t FatTable::Get(std::uint32_t cluster) const {
  // Out of range reads as 0, just like a free cluster, so callers have to check the range
  // themselves.
  if (cluster > maxCluster_) return 0;
  if (bits_ == 32) {
    const std::uint8_t* at = bytes_.data() + std::size_t{cluster} * 4;
    return (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
            std::uint32_t{at[3]} << 24) &
           0x0FFFFFFFu;
  }
  if (bits_ == 16) return std::uint32_t{bytes_[cluster * 2]} | std::uint32_t{bytes_[cluster * 2 + 1]} << 8;
  // Two 12-bit entries share three bytes: clusters 4 and 5 start at bytes 6 and 7, the even one in
  // the low 12 bits of its pair, the odd one in the high 12.
  std::uint32_t at = cluster + cluster / 2;
  std::uint32_t pair = std::uint32_t{bytes_[at]} | std::uint32_t{bytes_[at + 1]} << 8;
  return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

// Must run before the bytes change. The step's image is from its first touch of the sector, while
// try_emplace leaves an older image from an earlier step of the group in place.
void FatTable::Touch(std::uint32_t byteOffset) {
  std::uint32_t sectorBytes = geometry_->bytesPerSector;
  std::uint32_t sector = byteOffset / sectorBytes;
  if (stepBefore_.contains(sector)) return;
  auto start = bytes_.begin() + static_cast<std::ptrdiff_t>(std::size_t{sector} * sectorBytes);
  stepBefore_.emplace(sector, std::vector<std::uint8_t>(start, start + sectorBytes));
  groupBefore_.try_emplace(sector, start, start + sectorBytes);
}

void FatTable::Set(std::uint32_t cluster, std::uint32_t value) {
  if (cluster < 2 || cluster > maxCluster_) return;
  std::uint32_t was = Get(cluster);
  // The count moves only when an entry turns from free to used or back; relinking a used cluster
  // leaves it alone.
  if ((was == 0) != (value == 0)) free_ = value == 0 ? free_ + 1 : free_ - 1;
  if (bits_ == 32) {
    // The top four bits are reserved and kept as they are.
    std::uint8_t* at = bytes_.data() + std::size_t{cluster} * 4;
    Touch(cluster * 4);
    value = (value & 0x0FFFFFFFu) | (std::uint32_t{at[3]} & 0xF0u) << 24;
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return;
  }
  if (bits_ == 16) {
    Touch(cluster * 2);
    bytes_[cluster * 2] = static_cast<std::uint8_t>(value);
    bytes_[cluster * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    return;
  }
  // A 12-bit entry may straddle two sectors.
  std::uint32_t at = cluster + cluster / 2;
  // With 512-byte sectors, cluster 341 starts at byte 511 and ends in byte 512, so sectors 0 and 1
  // are both recorded.
  Touch(at);
  Touch(at + 1);
  value &= 0xFFF;
  // For 0xABC an odd cluster puts C in the high half of the first byte and 0xAB in the second; an
  // even one puts 0xBC in the first and A in the low half of the second. The other half belongs to
  // the neighbouring entry and is kept.
  if (cluster & 1) {
    bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | (value << 4 & 0xF0));
    bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
  } else {
    bytes_[at] = static_cast<std::uint8_t>(value);
    bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | (value >> 8));
  }
}

int FatTable::WriteChanges(BlockDevice& device) const {
  std::uint32_t sectorBytes = geometry_->bytesPerSector;
  for (std::uint32_t copy = 0; copy < geometry_->fatCount; ++copy) {
    if (!geometry_->WritesCopy(copy)) continue;
    // Neighbouring sectors go in one write.
    auto run = stepBefore_.begin();
    while (run != stepBefore_.end()) {
      auto end = std::next(run);
      // The map is sorted by sector, so changed sectors 3, 4 and 7 make two writes, 3 to 4 and
      // then 7.
      std::uint32_t last = run->first;
      while (end != stepBefore_.end() && end->first == last + 1) last = (end++)->first;
      std::uint64_t offset = std::uint64_t{run->first} * sectorBytes;
      std::size_t length = std::size_t{last - run->first + 1} * sectorBytes;
      if (device.Write(geometry_->FatOffset(copy) + offset, bytes_.data() + offset, length) != 0)
        return dos_error::kMediaError;
      run = end;
    }
  }
  return 0;
}

void FatTable::Restore(BlockDevice& device, std::map<std::uint32_t, std::vector<std::uint8_t>>& before) {
  std::uint32_t sectorBytes = geometry_->bytesPerSector;
  for (const auto& [sector, bytes] : before) {
    std::copy(bytes.begin(), bytes.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(std::size_t{sector} * sectorBytes));
    for (std::uint32_t copy = 0; copy < geometry_->fatCount; ++copy)
      if (geometry_->WritesCopy(copy))
        device.Write(geometry_->FatOffset(copy) + std::uint64_t{sector} * sectorBytes, bytes.data(),
                     bytes.size());
  }
  before.clear();
  // Counted afresh, because the images do not say how far Set had moved the count.
  free_ = CountFree();
}

void FatTable::UndoStep(BlockDevice& device) { Restore(device, stepBefore_); }

void FatTable::UndoGroup(BlockDevice& device) {
  // The group's images reach back at least as far as the step's, so the step's are dropped without
  // being restored.
  stepBefore_.clear();
  Restore(device, groupBefore_);
}

}  // namespace kt::platform
