// Formatting a blank FAT volume; see fat_format.h.
#include "fat_format.h"

#include <cstring>

namespace kt::tools {

namespace {

constexpr std::uint32_t kSector = 512;
constexpr unsigned kRootEntries = 512;
constexpr std::uint32_t kFat32Reserved = 32;  // boot, FSInfo, backups at 6 and 7
constexpr std::uint32_t kBackupBoot = 6;

using Sector = std::vector<std::uint8_t>;

void Put16(std::uint8_t* at, unsigned value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// FAT16 cluster sizes as DOS chose them by volume size; below DOS's
// smallest FAT16 volume one sector keeps enough clusters.
unsigned Fat16ClusterSectors(std::uint32_t sectors) {
  if (sectors <= 8400) return 1;
  if (sectors <= 32680) return 2;
  if (sectors <= 262144) return 4;
  if (sectors <= 524288) return 8;
  if (sectors <= 1048576) return 16;
  if (sectors <= 2097152) return 32;
  return 64;
}

// FAT32's as DOS 7.1 chose them: 512 bytes up to 260 MB, then 4 KB to
// 8 GB, 8 KB to 16 GB, 16 KB to 32 GB, 32 KB beyond.
unsigned Fat32ClusterSectors(std::uint32_t sectors) {
  if (sectors <= 532480) return 1;
  if (sectors <= 16777216) return 8;
  if (sectors <= 33554432) return 16;
  if (sectors <= 67108864) return 32;
  return 64;
}

// The FAT size that fits the clusters left beside it.
void SizeFats(FatPlan& plan) {
  std::uint32_t rootSectors = plan.kind == FatKind::kFat32 ? 0 : kRootEntries * 32 / kSector;
  plan.fatSectors = 1;
  for (;;) {
    std::uint32_t data = plan.sectors - plan.reserved - rootSectors - 2 * plan.fatSectors;
    plan.clusters = data / plan.sectorsPerCluster;
    std::uint64_t entries = std::uint64_t{plan.clusters} + 2;
    std::uint64_t fatBytes = plan.kind == FatKind::kFat12   ? entries * 3 / 2 + 1
                             : plan.kind == FatKind::kFat16 ? entries * 2
                                                            : entries * 4;
    auto needed = static_cast<std::uint32_t>((fatBytes + kSector - 1) / kSector);
    if (needed <= plan.fatSectors) return;
    plan.fatSectors = needed;
  }
}

Sector BootSector(const FatPlan& plan, std::uint32_t serial) {
  bool fat32 = plan.kind == FatKind::kFat32;
  Sector s(kSector, 0);
  s[0] = 0xEB;
  s[1] = fat32 ? 0x58 : 0x3C;
  s[2] = 0x90;
  std::memcpy(&s[3], "KTIMAGE ", 8);
  Put16(&s[11], kSector);
  s[13] = static_cast<std::uint8_t>(plan.sectorsPerCluster);
  Put16(&s[14], plan.reserved);
  s[16] = 2;
  Put16(&s[17], fat32 ? 0 : kRootEntries);
  Put16(&s[19], !fat32 && plan.sectors < 65536 ? plan.sectors : 0);
  s[21] = 0xF8;
  Put16(&s[22], fat32 ? 0 : plan.fatSectors);
  Put16(&s[24], plan.perTrack);
  Put16(&s[26], plan.heads);
  Put32(&s[28], plan.hidden);
  Put32(&s[32], !fat32 && plan.sectors < 65536 ? 0 : plan.sectors);
  std::size_t ebpb = 36;
  if (fat32) {
    Put32(&s[36], plan.fatSectors);
    // Flags 0: every FAT mirrored; version 0.0; the root at cluster 2.
    Put32(&s[44], 2);
    Put16(&s[48], 1);
    Put16(&s[50], kBackupBoot);
    ebpb = 64;
  }
  s[ebpb] = 0x80;
  s[ebpb + 2] = 0x29;
  Put32(&s[ebpb + 3], serial);
  std::memcpy(&s[ebpb + 7], "NO NAME    ", 11);
  std::memcpy(&s[ebpb + 18], fat32 ? "FAT32   " : plan.kind == FatKind::kFat12 ? "FAT12   " : "FAT16   ", 8);
  // Not a system disk: the BIOS tries the next boot device.
  std::size_t code = ebpb + 26;
  s[code] = 0xCD;
  s[code + 1] = 0x18;
  s[code + 2] = 0xEB;
  s[code + 3] = 0xFE;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// FAT32's FSInfo: every cluster but the root's free, the next from 3.
Sector FsInfo(const FatPlan& plan) {
  Sector s(kSector, 0);
  Put32(&s[0], 0x41615252);
  Put32(&s[484], 0x61417272);
  Put32(&s[488], plan.clusters - 1);
  Put32(&s[492], 3);
  Put32(&s[508], 0xAA550000);
  return s;
}

}  // namespace

const char* FatName(FatKind kind) {
  return kind == FatKind::kFat12 ? "FAT12" : kind == FatKind::kFat16 ? "FAT16" : "FAT32";
}

std::string PlanFat(FatPlan& plan) {
  switch (plan.kind) {
    case FatKind::kFat12:
      plan.reserved = 1;
      // The smallest clusters that keep the count within FAT12's.
      for (plan.sectorsPerCluster = 1; plan.sectorsPerCluster <= 64; plan.sectorsPerCluster *= 2) {
        SizeFats(plan);
        if (plan.clusters <= 4084) return "";
      }
      return "too large for FAT12 (at most 4084 clusters of 32 KB); leave out --fat12";
    case FatKind::kFat16:
      plan.reserved = 1;
      plan.sectorsPerCluster = Fat16ClusterSectors(plan.sectors);
      SizeFats(plan);
      if (plan.clusters < 4085) return "too small for FAT16 (fewer than 4085 clusters); add --fat12";
      if (plan.clusters > 65524) return "too large for FAT16 (more than 2 GB); add --fat32";
      return "";
    case FatKind::kFat32:
      plan.reserved = kFat32Reserved;
      plan.sectorsPerCluster = Fat32ClusterSectors(plan.sectors);
      SizeFats(plan);
      if (plan.clusters < 65525) return "too small for FAT32 (fewer than 65525 clusters); leave out --fat32";
      return "";
  }
  return "";
}

void FormatFat(const FatPlan& plan, std::uint32_t serial, std::uint64_t first, SectorMap& content) {
  Sector boot = BootSector(plan, serial);
  Sector fat(kSector, 0);
  fat[0] = 0xF8;
  fat[1] = 0xFF;
  fat[2] = 0xFF;
  if (plan.kind != FatKind::kFat12) fat[3] = 0xFF;
  if (plan.kind == FatKind::kFat32) {
    fat[3] = 0x0F;
    Put32(&fat[4], 0x0FFFFFFF);
    Put32(&fat[8], 0x0FFFFFFF);  // the root directory's one cluster
  }
  content[first] = boot;
  if (plan.kind == FatKind::kFat32) {
    content[first + 1] = FsInfo(plan);
    content[first + kBackupBoot] = boot;
    content[first + kBackupBoot + 1] = FsInfo(plan);
  }
  content[first + plan.reserved] = fat;
  content[first + plan.reserved + plan.fatSectors] = fat;
}

}  // namespace kt::tools
