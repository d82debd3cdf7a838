// The implode decoder on arbitrary streams: the first byte gives the flags,
// the next three the original size (at most 1 MB), the rest is the stream.
// Never more than the original size comes out, and a stream that ends well
// gives all of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_input.h"
#include "platform/archives/zip_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  auto flags = static_cast<std::uint16_t>(data[0] & 6);
  std::uint64_t originalSize =
      (std::uint64_t{data[1]} | std::uint64_t{data[2]} << 8 | std::uint64_t{data[3]} << 16) %
      ((1u << 20) + 1);
  kt::fuzz::MemoryInput input(data + 4, size - 4);
  auto decoder = kt::platform::MakeImplodeDecoder(input, originalSize, flags);
  KT_FUZZ_CHECK(decoder != nullptr, "a decoder is made");
  kt::fuzz::DrainDecoder(*decoder, originalSize, 3000);
  return 0;
}
