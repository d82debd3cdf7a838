// The ZIP compression methods, one decoder each, in files of their own.
// Every decoder stops after originalSize bytes and reports input that ends
// early or cannot be decoded as kDamaged.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/archives/decoder.h"

namespace kt::platform {

// Method 0.
std::unique_ptr<Decoder> MakeStoredDecoder(ByteInput& input, std::uint64_t originalSize);
// Method 1: dynamic LZW with partial clearing.
std::unique_ptr<Decoder> MakeShrinkDecoder(ByteInput& input, std::uint64_t originalSize);
// Methods 2 to 5: compression factor 1 to 4.
std::unique_ptr<Decoder> MakeReduceDecoder(ByteInput& input, std::uint64_t originalSize, int factor);
// Method 6; flags is the general-purpose bit flag (bit 1: 8 K window, bit 2:
// three trees, a literal tree among them).
std::unique_ptr<Decoder> MakeImplodeDecoder(ByteInput& input, std::uint64_t originalSize,
                                            std::uint16_t flags);
// Method 8, through zlib's raw inflate.
std::unique_ptr<Decoder> MakeInflateDecoder(ByteInput& input, std::uint64_t originalSize);

}  // namespace kt::platform
