// FAT directory entries: their 32-byte layout, the 8.3 names they hold, and
// the walk over a directory's slots, the fixed root or a cluster chain.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drives/block/block_device.h"
#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_table.h"
#include "platform/drives/volume.h"

namespace kt::platform {

inline constexpr std::size_t kFatEntryBytes = 32;
using FatRawEntry = std::array<std::uint8_t, kFatEntryBytes>;
// The blank-padded 11 bytes of a name as an entry holds it.
using FatName = std::array<std::uint8_t, 11>;

// "NAME.EXT" (any case) as an entry holds it; empty when DOS refuses it
// (no name part, too long a part, a second dot, a refused character).
std::optional<FatName> ToFatName(std::string_view dosName);
// The stored name as "NAME.EXT", upper case, with 05 read as E5.
std::string FromFatName(const std::uint8_t* entry);

enum class SlotKind { kEnd, kDeleted, kHidden, kEntry };
// kHidden: long-name pieces, the volume label, "." and "..", and names DOS
// could not address.
SlotKind KindOf(const FatRawEntry& entry);

struct FatEntry {
  FatRawEntry raw{};
  std::uint64_t offset = 0;  // where the entry lies on the device
  bool fat32 = false;        // the first cluster's high half is in bytes 20-21

  std::uint8_t Attributes() const { return raw[11]; }
  bool IsDirectory() const { return raw[11] & dos_attribute::kDirectory; }
  std::uint32_t FirstCluster() const {
    std::uint32_t low = std::uint32_t{raw[26]} | std::uint32_t{raw[27]} << 8;
    if (!fat32) return low;
    return (low | (std::uint32_t{raw[20]} | std::uint32_t{raw[21]} << 8) << 16) & 0x0FFFFFFFu;
  }
  std::uint32_t Size() const {
    return std::uint32_t{raw[28]} | std::uint32_t{raw[29]} << 8 | std::uint32_t{raw[30]} << 16 |
           std::uint32_t{raw[31]} << 24;
  }
  DosStamp Stamp() const {
    return {static_cast<std::uint16_t>(raw[24] | raw[25] << 8),
            static_cast<std::uint16_t>(raw[22] | raw[23] << 8)};
  }
};

// An entry as written: name, attributes, stamp, first cluster, size.
FatRawEntry MakeFatEntry(const FatName& name, std::uint8_t attributes, DosStamp stamp,
                         std::uint32_t firstCluster, std::uint32_t size);

// Where a directory's slots are: the root (FAT12/16's fixed one, FAT32's
// chain from the boot sector's cluster), or a chain from a cluster.
struct FatDirectory {
  bool root = true;
  std::uint32_t firstCluster = 0;
};

// Visits every slot in order until the visitor returns false. 0, or 72 for
// a chain that loops, leaves the data area or cannot be read. lastCluster
// (when asked) is the chain's last cluster, for growing it.
int WalkDirectory(BlockDevice& device, const FatGeometry& geometry, const FatTable& table,
                  const FatDirectory& directory, const std::function<bool(const FatEntry&)>& visit,
                  std::uint32_t* lastCluster = nullptr);

}  // namespace kt::platform
