// The commands messages give for checking and repairing an image's FAT
// file systems on the host, as they run when pasted. fsck.fat reads only a
// whole file and has no offset, so a partition's file system is checked or
// repaired on a copy of it; the partitions of a VHD lie at their offsets
// only in the raw disk inside it, which qemu-img makes first.
#pragma once

#include <string>
#include <vector>

#include "platform/drives/partitions/partition_table.h"

namespace kt::platform {

// path: the image as the user named it; raw: the image is its disk, byte
// for byte (no VHD around it).
std::string RepairCommand(const std::string& path, bool raw, const DosPartition& partition);
// The image left as it is, each of partitions checked on a copy of its own.
std::string CheckCommand(const std::string& path, bool raw, const std::vector<DosPartition>& partitions);
// The same for the image file open as fd, read as it is now: its
// formatted DOS partitions; "" when none can be read.
std::string CheckCommandOf(int fd, const std::string& path);
// check, or where it is "" the bare advice for the user.
inline std::string CheckAdvice(const std::string& check) {
  return check.empty() ? "fsck.fat -n on its FAT file system" : check;
}

}  // namespace kt::platform
