// Files people give a floppy drive that hold no floppy disk as they are:
// a compressed image (as collections keep them) and a hard-disk image. The
// table of formats has a row for each that refuses it, saying what the
// file is and what to do.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kt::platform {

using ImageHead = std::span<const std::uint8_t>;

bool IsGzipFile(ImageHead head);
bool IsXzFile(ImageHead head);
bool IsBzip2File(ImageHead head);
bool IsZstandardFile(ImageHead head);
// A dynamic VHD, whose footer's copy opens the file.
bool StartsAsVhd(ImageHead head);
// A master boot record: signed, no FAT parameter block, and a partition
// table whose entries are each empty or well formed (a fixed VHD's start
// is one too).
bool IsPartitionedDisk(ImageHead head);

// "disk1.img.gz is a gzip-compressed image; unpack it first: gzip -dc
// disk1.img.gz > disk1.img, and give disk1.img", one for each row.
std::string GzipRefusal(const std::string& path);
std::string XzRefusal(const std::string& path);
std::string Bzip2Refusal(const std::string& path);
std::string ZstandardRefusal(const std::string& path);
std::string VhdRefusal(const std::string& path);
std::string HardDiskRefusal(const std::string& path);

}  // namespace kt::platform
