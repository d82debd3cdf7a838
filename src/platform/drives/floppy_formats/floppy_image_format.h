// Floppy image formats told apart by their first bytes: a raw sector image
// carries no signature, each preserving format its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::platform {

// ImageDisk images are read by our own reader, the others by LibDsk.
enum class FloppyImageReader { kImageDisk, kLibDsk };

struct FloppyImageFormat {
  const char* name;  // for the user: "ImageDisk"
  FloppyImageReader reader;
  const char* libDskDriver;  // the LibDsk driver that reads it
};

// Enough of an image's start for every signature.
inline constexpr std::size_t kFloppySignatureBytes = 32;

// The format whose signature begins the size bytes at head, or null when
// none does (a raw image, or something that is no image at all).
const FloppyImageFormat* RecognizeFloppyImageFormat(const std::uint8_t* head, std::size_t size);

}  // namespace kt::platform
