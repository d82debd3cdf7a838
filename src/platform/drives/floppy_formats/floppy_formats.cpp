// The table of floppy image formats. A new format is its reader's own
// files plus one row here, placed before the raw row; a probe that could
// claim another format's images goes after that format's row.
#include "platform/drives/floppy_formats/floppy_formats.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/drives/block/memory_floppy.h"
#include "platform/drives/floppy_formats/image_disk.h"
#include "platform/drives/floppy_formats/libdsk_floppy.h"
#include "platform/drives/floppy_formats/not_floppy_images.h"
#include "platform/drives/floppy_formats/teledisk_expansion.h"

namespace kt::platform {
namespace {

using Head = std::span<const std::uint8_t>;
using namespace std::string_view_literals;

// A preserving format's file is read whole: the largest of them, a DSK
// of a 2.88 M disk, is some 3 MB.
constexpr std::uint64_t kLargestPreservedFile = 8u << 20;
// A raw 2.88 MB disk, with room for the headers of an archival format.
constexpr std::uint64_t kLargestRawFile = 3u << 20;

bool Starts(Head head, std::string_view signature) {
  return head.size() >= signature.size() && std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

std::unique_ptr<BlockDevice> Raw(std::vector<std::uint8_t> bytes, std::string&) {
  return std::make_unique<MemoryFloppy>(std::move(bytes), 512);
}

std::unique_ptr<BlockDevice> ImageDisk(std::vector<std::uint8_t> bytes, std::string& why) {
  return ReadImageDisk(bytes, why);
}

// Teledisk's "td" marks the whole image as compressed ("advanced" mode),
// expanded here before LibDsk reads it.
std::unique_ptr<BlockDevice> Teledisk(std::vector<std::uint8_t> bytes, std::string& why) {
  if (!IsAdvancedTeledisk(bytes)) return DecodeLibDskFloppy(bytes, "tele", why);
  std::vector<std::uint8_t> plain;
  if (!ExpandAdvancedTeledisk(bytes, kLargestPreservedFile, plain, why)) return nullptr;
  return DecodeLibDskFloppy(plain, "tele", why);
}

// A format LibDsk reads with its driver of that name.
template <const char* kDriver>
std::unique_ptr<BlockDevice> LibDsk(std::vector<std::uint8_t> bytes, std::string& why) {
  return DecodeLibDskFloppy(bytes, kDriver, why);
}
constexpr char kCopyQm[] = "copyqm", kDsk[] = "dsk", kExtendedDsk[] = "edsk", kBlockStore[] = "ldbs",
               kQuickRelease[] = "qrst";

constexpr std::array<FloppyFormat, 14> kFormats{{
    {"ImageDisk", [](Head h) { return Starts(h, "IMD "sv); }, ".imd", kLargestPreservedFile, ImageDisk},
    {"Teledisk", [](Head h) { return Starts(h, "TD"sv) || Starts(h, "td"sv); }, ".td0", kLargestPreservedFile,
     Teledisk},
    {"CopyQM", [](Head h) { return Starts(h, "CQ\x14"sv); }, ".cqm", kLargestPreservedFile, LibDsk<kCopyQm>},
    {"CPCEMU DSK", [](Head h) { return Starts(h, "MV - CPC"sv); }, ".dsk", kLargestPreservedFile,
     LibDsk<kDsk>},
    {"extended DSK", [](Head h) { return Starts(h, "EXTENDED CPC DSK File"sv); }, ".dsk",
     kLargestPreservedFile, LibDsk<kExtendedDsk>},
    {"LibDsk block store", [](Head h) { return Starts(h, "LBS\x01"sv); }, "", kLargestPreservedFile,
     LibDsk<kBlockStore>},
    {"Quick Release Sector Transfer", [](Head h) { return Starts(h, "QRST"sv); }, "", kLargestPreservedFile,
     LibDsk<kQuickRelease>},
    // No floppy image as they stand; a partition table last, as any
    // format's first sector could hold what looks like one.
    {"gzip", IsGzipFile, "", 0, nullptr, GzipRefusal},
    {"xz", IsXzFile, "", 0, nullptr, XzRefusal},
    {"bzip2", IsBzip2File, "", 0, nullptr, Bzip2Refusal},
    {"Zstandard", IsZstandardFile, "", 0, nullptr, ZstandardRefusal},
    {"VHD", StartsAsVhd, "", 0, nullptr, VhdRefusal},
    {"partitioned hard disk", IsPartitionedDisk, "", 0, nullptr, HardDiskRefusal},
    {"raw", nullptr, ".img .ima .vfd .flp", kLargestRawFile, Raw},
}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

std::span<const FloppyFormat> FloppyFormats() { return kFormats; }

const FloppyFormat& FloppyFormatOf(std::span<const std::uint8_t> head) {
  for (const FloppyFormat& format : kFormats)
    if (format.Raw() || format.probe(head)) return format;
  return kFormats.back();
}

bool NamedLikeFloppyImage(std::string_view name) {
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = Lower(name.substr(dot));
  for (const FloppyFormat& format : kFormats) {
    for (std::string_view rest = format.extensions; !rest.empty();) {
      auto space = rest.find(' ');
      if (rest.substr(0, space) == extension) return true;
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  return false;
}

std::uint64_t LargestFloppyFile() {
  std::uint64_t largest = 0;
  for (const FloppyFormat& format : kFormats) largest = std::max(largest, format.largestFile);
  return largest;
}

}  // namespace kt::platform
