// A blank FAT12, FAT16 or FAT32 file system for kt-make-hdd-image: its
// layout by DOS's cluster-size tables and the sectors that format it.
#pragma once

#include <cstdint>
#include <string>

#include "image_writer.h"

namespace kt::tools {

enum class FatKind { kFat12, kFat16, kFat32 };

struct FatPlan {
  FatKind kind = FatKind::kFat16;
  std::uint32_t sectors = 0;  // of the file system
  std::uint32_t hidden = 0;   // the boot sector's hidden sectors
  std::uint32_t heads = 16;
  std::uint32_t perTrack = 63;
  // Worked out by PlanFat.
  unsigned sectorsPerCluster = 0;
  std::uint32_t reserved = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t clusters = 0;
};

// Chooses the cluster size and sizes the FATs: empty, or what is wrong
// ("too small for FAT32 ...").
std::string PlanFat(FatPlan& plan);

// The formatted, empty file system's sectors into content, its first one
// at sector first of the image; serial is its volume serial number.
void FormatFat(const FatPlan& plan, std::uint32_t serial, std::uint64_t first, SectorMap& content);

const char* FatName(FatKind kind);

}  // namespace kt::tools
