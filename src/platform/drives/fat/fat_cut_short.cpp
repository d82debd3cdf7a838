// Whether a floppy image lost clusters in use; see fat_cut_short.h.
#include "platform/drives/fat/fat_cut_short.h"

#include <cstdint>

#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_file_system.h"

namespace kt::platform {
namespace {

// "1,474,560": a disk's size as people read it.
std::string Grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Commas go in from the right, so positions still to come do not shift: 1474560 becomes 1474,560
  // at position 4, then 1,474,560 at position 1.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string CutShortProblem(BlockDevice& device, const std::string& name) {
  FatGeometry geometry;
  std::string problem;
  if (ReadFatGeometry(device, geometry, problem) != 0) return {};
  const std::uint64_t size = device.Size();
  const std::uint64_t whole = geometry.totalSectors * geometry.bytesPerSector;
  if (size >= whole) return {};
  FatFileSystem fs(device, geometry);
  // The least an image must hold, even with no cluster in use: everything before the data area,
  // such as the FATs and the fixed root directory.
  std::uint64_t used = geometry.DataOffset();
  if (fs.Load() == 0) {
    const FatTable& table = fs.Table();
    // The bad-cluster mark lies 8 below the highest end mark, as FF7 does below FFF on FAT12. A
    // bad cluster holds no data, so losing it does not count.
    const std::uint32_t bad = table.EndMark() - 8;
    // Searching from the top makes the first cluster in use the furthest one. With 512-byte
    // clusters and data from byte 16896, cluster 10 ends at 16896 + 8 * 512 + 512 = 21504.
    for (std::uint32_t cluster = geometry.MaxCluster(); cluster >= 2; --cluster) {
      std::uint32_t value = table.Get(cluster);
      if (value != 0 && value != bad) {
        used = geometry.ClusterOffset(cluster) + geometry.ClusterBytes();
        break;
      }
    }
  } else {
    // Without a loaded FAT nothing shows which clusters are in use, so the full size counts as
    // needed and the image is reported.
    used = whole;
  }
  if (size >= used) return {};
  return name + " is " + Grouped(size) + " bytes; its " +
         (geometry.fromBootSector ? "boot sector" : "media byte") + " says a " + Grouped(whole) +
         "-byte disk, and its files reach byte " + Grouped(used) +
         ": the image is cut short (copy it again from the disk or its source)";
}

}  // namespace kt::platform
