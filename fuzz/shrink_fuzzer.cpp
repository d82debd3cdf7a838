// The shrink decoder on arbitrary bytes: the first four give the original
// size (at most 1 MB), the rest is the compressed stream. It must stop at
// that size, and end in kOk only having produced all of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_input.h"
#include "platform/archives/zip_decoders.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint64_t original =
      (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24) % ((1u << 20) + 1);
  kt::fuzz::MemoryInput input(data + 4, size - 4);
  auto decoder = MakeShrinkDecoder(input, original);
  KT_FUZZ_CHECK(decoder != nullptr, "a decoder is made");
  kt::fuzz::DrainDecoder(*decoder, original, 1 + (size % 8191));
  return 0;
}
