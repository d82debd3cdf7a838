// Finding the DOS partitions of a hard-disk image; see partition_table.h.
#include "platform/drives/partitions/partition_table.h"

#include <vector>

#include "platform/drives/partitions/extended_chain.h"
#include "platform/drives/partitions/partition_types.h"

namespace kt::platform {

namespace {

constexpr std::size_t kSector = 512;

unsigned Get16(std::span<const std::uint8_t> s, std::size_t at) { return s[at] | (s[at + 1] << 8); }

std::uint32_t Get32(std::span<const std::uint8_t> s, std::size_t at) {
  return static_cast<std::uint32_t>(s[at]) | (static_cast<std::uint32_t>(s[at + 1]) << 8) |
         (static_cast<std::uint32_t>(s[at + 2]) << 16) | (static_cast<std::uint32_t>(s[at + 3]) << 24);
}

bool IsPowerOfTwo(unsigned value) { return value != 0 && (value & (value - 1)) == 0; }

enum class BootSector { kNone, kFat, kFat32 };

// A FAT boot sector: the x86 jump and a BPB whose every field is sane. An
// MBR ends in 55AA as well, and its code may even start with a jump, so
// the BPB decides.
BootSector ClassifyBootSector(std::span<const std::uint8_t> s) {
  bool jump = (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
  if (!jump) return BootSector::kNone;
  unsigned bytesPerSector = Get16(s, 11);
  unsigned sectorsPerCluster = s[13];
  unsigned reserved = Get16(s, 14);
  unsigned fats = s[16];
  unsigned rootEntries = Get16(s, 17);
  std::uint32_t total = Get16(s, 19) != 0 ? Get16(s, 19) : Get32(s, 32);
  unsigned media = s[21];
  unsigned fatSectors16 = Get16(s, 22);
  if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 512 || bytesPerSector > 4096)
    return BootSector::kNone;
  if (!IsPowerOfTwo(sectorsPerCluster) || reserved == 0 || fats == 0 || fats > 2) return BootSector::kNone;
  if (media != 0xF0 && media < 0xF8) return BootSector::kNone;
  if (total == 0) return BootSector::kNone;
  if (fatSectors16 == 0)
    return Get32(s, 36) != 0 && rootEntries == 0 ? BootSector::kFat32 : BootSector::kNone;
  if (rootEntries == 0) return BootSector::kNone;
  if (reserved + fats * fatSectors16 + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector >= total)
    return BootSector::kNone;
  return BootSector::kFat;
}

std::string NoDosPartition(const std::string& found) {
  return found + "; only FAT12, FAT16 and FAT32 are supported";
}

}  // namespace

std::optional<PrimaryTable> ReadPrimaryTable(std::span<const std::uint8_t> s, std::uint64_t fileSize,
                                             const std::string& name, std::string& problem) {
  if (s.size() < kSector || fileSize < kSector) {
    problem = name + ": too small to be a disk image";
    return std::nullopt;
  }
  if (BootSector kind = ClassifyBootSector(s); kind != BootSector::kNone) {
    // A file system larger than the file: the image was cut short.
    std::uint64_t total = Get16(s, 19) != 0 ? Get16(s, 19) : Get32(s, 32);
    std::uint64_t bytes = total * Get16(s, 11);
    if (bytes > fileSize) {
      problem = name + ": its file system holds " + std::to_string(bytes) + " bytes, the file only " +
                std::to_string(fileSize) + ": is the image cut short?";
      return std::nullopt;
    }
    PrimaryTable whole;
    whole.dos.push_back(DosPartition{0, fileSize, 0, 0});
    return whole;
  }
  bool table = s[510] == 0x55 && s[511] == 0xAA;
  for (int k = 0; k < 4 && table; ++k) {
    std::uint8_t status = s[446 + 16 * k];
    table = status == 0x00 || status == 0x80;
  }
  if (!table) {
    problem = name + ": neither a partition table nor a FAT boot sector at its start";
    return std::nullopt;
  }

  PrimaryTable found;
  struct Extent {
    std::uint64_t start, end;
    int number;
  };
  std::vector<Extent> used;
  for (int k = 0; k < 4; ++k) {
    std::size_t entry = 446 + 16 * static_cast<std::size_t>(k);
    std::uint8_t type = s[entry + 4];
    if (type == 0) continue;
    std::string number = std::to_string(k + 1);
    std::uint64_t start = Get32(s, entry + 8);
    std::uint64_t count = Get32(s, entry + 12);
    bool extended = IsExtendedType(type);
    if (!IsDosType(type) && !extended) {
      found.others += (found.others.empty() ? "partition " : ", partition ") + number + " is " +
                      KindOf(type) + " (" + TypeText(type) + ")";
      if (start != 0 && count != 0) used.push_back({start, start + count, k + 1});
      continue;
    }
    std::string what = name + ": partition " + number + " (" + KindOf(type) + ", " + TypeText(type) + ")";
    if (start == 0 || count == 0) {
      problem = what + " is damaged: it starts at sector " + std::to_string(start) + " and has " +
                std::to_string(count) + " sectors";
      return std::nullopt;
    }
    if ((start + count) * kSector > fileSize) {
      problem = what + " ends at sector " + std::to_string(start + count) + ", beyond the end of the file (" +
                std::to_string(fileSize / kSector) + " sectors): is the image cut short?";
      return std::nullopt;
    }
    used.push_back({start, start + count, k + 1});
    DosPartition partition{start * kSector, count * kSector, type, k + 1};
    if (!extended) {
      found.dos.push_back(partition);
    } else if (found.extended) {
      problem = name + ": partitions " + std::to_string(found.extended->number) + " and " + number +
                " are both extended partitions; DOS knows only one";
      return std::nullopt;
    } else {
      found.extended = partition;
    }
  }
  // A write to one partition must never land in another.
  for (std::size_t a = 0; a < used.size(); ++a) {
    for (std::size_t b = a + 1; b < used.size(); ++b) {
      if (used[a].start < used[b].end && used[b].start < used[a].end) {
        problem = name + ": partitions " + std::to_string(used[a].number) + " and " +
                  std::to_string(used[b].number) + " overlap: the partition table is damaged";
        return std::nullopt;
      }
    }
    if (!found.extended || used[a].number != found.extended->number)
      found.taken.emplace_back(used[a].start, used[a].end);
  }
  if (!found.dos.empty() || found.extended) return found;
  problem =
      name + ": " + (found.others.empty() ? "the partition table is empty" : NoDosPartition(found.others));
  return std::nullopt;
}

std::optional<std::vector<DosPartition>> FindDosPartitions(BlockDevice& disk, const std::string& name,
                                                           std::string& problem) {
  std::vector<std::uint8_t> sector(kSector);
  if (disk.Size() < kSector) {
    problem = name + ": too small to be a disk image";
    return std::nullopt;
  }
  if (disk.Read(0, sector.data(), sector.size()) != 0) {
    problem = name + ": its first sector cannot be read";
    return std::nullopt;
  }
  auto table = ReadPrimaryTable(sector, disk.Size(), name, problem);
  if (!table) return std::nullopt;
  std::vector<DosPartition> partitions = table->dos;
  if (table->extended) {
    std::vector<SectorRange> taken;
    for (auto [start, end] : table->taken) taken.push_back({start, end});
    auto logical = ReadExtendedChain(disk, table->extended->offset / kSector,
                                     table->extended->length / kSector, taken, name, problem);
    if (!logical) return std::nullopt;
    partitions.insert(partitions.end(), logical->begin(), logical->end());
  }
  if (partitions.empty()) {
    std::string found = table->others.empty() ? "" : table->others + ", ";
    problem = name + ": " +
              NoDosPartition(found + "the extended partition (partition " +
                             std::to_string(table->extended->number) + ") holds no DOS drive");
    return std::nullopt;
  }
  return partitions;
}

bool PartitionFormatted(BlockDevice& disk, const DosPartition& partition) {
  std::uint8_t boot[512];  // whole, as the journal's digests know sectors
  return partition.length >= sizeof boot && disk.Read(partition.offset, boot, sizeof boot) == 0 &&
         boot[510] == 0x55 && boot[511] == 0xAA;
}

}  // namespace kt::platform
