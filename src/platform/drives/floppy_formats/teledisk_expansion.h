// Teledisk's "advanced" images: after the 12-byte header, the rest packed by
// LZSS (a 4 K window, matches of 3 to 60 bytes) with an adaptive Huffman
// code. Expanded here, in memory, into the plain form LibDsk reads (whose
// own expansion goes through a temporary file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::platform {

// True when image is a Teledisk image in the advanced form ("td").
bool IsAdvancedTeledisk(const std::vector<std::uint8_t>& image);

// The plain image ("TD", its header's CRC made anew) of an advanced one.
// False with problem a phrase when it would grow beyond maxBytes, a bound
// far above any floppy's image.
bool ExpandAdvancedTeledisk(const std::vector<std::uint8_t>& image, std::size_t maxBytes,
                            std::vector<std::uint8_t>& out, std::string& problem);

}  // namespace kt::platform
