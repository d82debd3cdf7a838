// What the MBR's partition type bytes mean to DOS, and how messages name
// them.
#pragma once

#include <cstdint>
#include <string>

namespace kt::platform {

// A partition DOS gives a letter: FAT12, FAT16 or FAT32.
bool IsDosType(std::uint8_t type);
// An extended partition, holding the chain of logical drives.
bool IsExtendedType(std::uint8_t type);
// "FAT16", "Linux", "an extended partition".
std::string KindOf(std::uint8_t type);
// "type 0C".
std::string TypeText(std::uint8_t type);

}  // namespace kt::platform
