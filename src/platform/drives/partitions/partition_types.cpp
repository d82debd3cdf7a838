// Partition type bytes; see partition_types.h.
#include "platform/drives/partitions/partition_types.h"

#include <cstdio>

namespace kt::platform {

bool IsDosType(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E || type == 0x0B || type == 0x0C;
}

bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string KindOf(std::uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04:
    case 0x06:
    case 0x0E: return "FAT16";
    case 0x05:
    case 0x0F:
    case 0x85: return "an extended partition";
    case 0x07: return "NTFS or exFAT";
    case 0x0B:
    case 0x0C: return "FAT32";
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1E: return "a hidden FAT partition";
    case 0x1B:
    case 0x1C: return "a hidden FAT32 partition";
    case 0x82: return "Linux swap";
    case 0x83: return "Linux";
    case 0x8E: return "Linux LVM";
    case 0xA5: return "FreeBSD";
    case 0xEE: return "a GPT disk";
    case 0xEF: return "an EFI system partition";
    default: return "of an unknown kind";
  }
}

std::string TypeText(std::uint8_t type) {
  char text[16];
  std::snprintf(text, sizeof text, "type %02X", type);
  return text;
}

}  // namespace kt::platform
