// The signatures of the floppy image formats LibDsk reads.
#include "platform/drives/floppy_formats/floppy_image_format.h"

#include <array>
#include <cstring>
#include <string_view>

namespace kt::platform {
namespace {

struct Signature {
  // The length comes from the sv literal, not from a search for a terminating zero.
  std::string_view bytes;
  FloppyImageFormat format;
};

using namespace std::string_view_literals;

// Teledisk's "td" marks the whole image as compressed ("advanced" mode).
constexpr std::array<Signature, 8> kSignatures{{
    {"IMD "sv, {"ImageDisk", FloppyImageReader::kImageDisk, "imd"}},
    {"TD"sv, {"Teledisk", FloppyImageReader::kLibDsk, "tele"}},
    {"td"sv, {"Teledisk", FloppyImageReader::kLibDsk, "tele"}},
    {"CQ\x14"sv, {"CopyQM", FloppyImageReader::kLibDsk, "copyqm"}},
    {"MV - CPC"sv, {"CPCEMU DSK", FloppyImageReader::kLibDsk, "dsk"}},
    {"EXTENDED CPC DSK File"sv, {"extended DSK", FloppyImageReader::kLibDsk, "edsk"}},
    {"LBS\x01"sv, {"LibDsk block store", FloppyImageReader::kLibDsk, "ldbs"}},
    {"QRST"sv, {"Quick Release Sector Transfer", FloppyImageReader::kLibDsk, "qrst"}},
}};

}  // namespace

// The result points into the constant table: it stays valid for the whole program and is not the
// caller's to free.
const FloppyImageFormat* RecognizeFloppyImageFormat(const std::uint8_t* head, std::size_t size) {
  // No signature in the table begins another, so at most one row can match and their order does
  // not matter.
  for (const Signature& signature : kSignatures) {
    // The length is tested first, so memcmp stays within head: a lone "T" matches nothing.
    if (size >= signature.bytes.size() &&
        std::memcmp(head, signature.bytes.data(), signature.bytes.size()) == 0)
      return &signature.format;
  }
  return nullptr;
}

}  // namespace kt::platform
