// Where the DOS file system lies in a hard-disk image: the first FAT12 or
// FAT16 primary partition of an MBR, or the whole image when it starts with
// a FAT boot sector ("superfloppy").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kt::platform {

struct DosPartition {
  std::uint64_t offset = 0;  // bytes from the start of the image
  std::uint64_t length = 0;
  std::uint8_t type = 0;  // the MBR type; 0 for a whole-image file system
  int number = 0;         // 1-4 in the MBR; 0 for a whole-image file system
};

// sector0 holds the image's first bytes (at least 512 are looked at);
// name is how messages call the image. Null with a message naming what was
// found ("disk.img: partition 1 is FAT32 (type 0C); ...").
std::optional<DosPartition> FindDosPartition(std::span<const std::uint8_t> sector0, std::uint64_t fileSize,
                                             const std::string& name, std::string& problem);
// The same, reading the first sector of fd.
std::optional<DosPartition> FindDosPartition(int fd, std::uint64_t fileSize, const std::string& name,
                                             std::string& problem);

}  // namespace kt::platform
