// The floppy image formats, one row each: how its content is told, the
// names a container may give it, the most a file of it may hold, and how
// its bytes become a disk. A raw sector image carries no signature and is
// the last row, taking what no other row claims. Rows before it refuse
// files that are no floppy image as they stand (a gzip file, a hard-disk
// image), saying what to do instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

struct FloppyFormat {
  std::string_view name;  // for the user: "ImageDisk"
  // True when an image's first bytes (at most kFloppySignatureBytes, fewer
  // for a short file) are of this format; null for the raw row.
  bool (*probe)(std::span<const std::uint8_t> head);
  // The extensions that name it, for a container's members: ".imd"; one
  // or more, each with its dot, separated by spaces.
  std::string_view extensions;
  // The most a file of it may hold to be read whole into memory. A raw
  // image on the host is read in place and has no bound.
  std::uint64_t largestFile;
  // The disk in bytes of this format; null with why (a phrase: "its tracks
  // record no sectors") when they hold none.
  std::unique_ptr<BlockDevice> (*open)(std::vector<std::uint8_t> bytes, std::string& why);
  // For a row of files that are no floppy image (open null): what the
  // file at path is and what to do, for the user.
  std::string (*refuse)(const std::string& path) = nullptr;

  bool Raw() const { return probe == nullptr; }
  bool Refused() const { return refuse != nullptr; }
};

// Enough of an image's start for every probe: a hard-disk image's
// partition table ends its first sector.
inline constexpr std::size_t kFloppySignatureBytes = 512;

// Every row, in the order they are tried; the raw row last.
std::span<const FloppyFormat> FloppyFormats();

// The row whose probe claims head, else the raw row.
const FloppyFormat& FloppyFormatOf(std::span<const std::uint8_t> head);

// True when a row's extension ends name (".IMG" as ".img"), so that a
// member of that name which is no image is refused, not passed over.
bool NamedLikeFloppyImage(std::string_view name);

// The most any row's file may hold.
std::uint64_t LargestFloppyFile();

}  // namespace kt::platform
