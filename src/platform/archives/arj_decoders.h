// ARJ's compression methods: 1 to 3 (sliding dictionary with Huffman codes)
// and 4 (the fast method); 0 is stored. Each stops after originalSize bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/archives/decoder.h"

namespace kt::platform {

std::unique_ptr<Decoder> MakeArjDecoder(ByteInput& input, std::uint64_t originalSize, int method);

}  // namespace kt::platform
