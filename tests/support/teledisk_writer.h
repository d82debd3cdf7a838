// Teledisk (.TD0) images written from the format's published notes, plain
// or with "advanced" compression (everything after the header packed by
// LZSS with adaptive Huffman coding), which no tool here writes.
#pragma once

#include <string>

namespace kt::test {

struct TelediskLayout {
  int cylinders = 80;
  int heads = 2;
  int sectors = 18;
  bool advanced = false;  // "td": the compressed form
};

// The image of raw (512-byte sectors in DOS order): uniform sectors as a
// repeated pattern, the rest as they are.
std::string WriteTeledisk(const std::string& raw, const TelediskLayout& layout);

// Teledisk's advanced compression of data: a 4 K window with 60-byte
// matches, literals and lengths in one adaptive Huffman code, positions in
// a fixed code for their upper six bits.
std::string TelediskCompress(const std::string& data);

}  // namespace kt::test
