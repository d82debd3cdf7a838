// Arbitrary bytes after an advanced Teledisk header, expanded: the result
// is the plain header and no more than the bound, whatever the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/drives/floppy_formats/teledisk_expansion.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kHeader[12] = {'t', 'd', 0, 0x2A, 0x15, 2, 4, 0, 0, 2, 0, 0};
  std::vector<std::uint8_t> image(kHeader, kHeader + sizeof kHeader);
  image.insert(image.end(), data, data + size);
  constexpr std::size_t kBound = 1u << 18;
  std::vector<std::uint8_t> out;
  std::string problem;
  if (ExpandAdvancedTeledisk(image, kBound, out, problem)) {
    KT_FUZZ_CHECK(out.size() >= 12 && out.size() < kBound, "the header and what fits");
    KT_FUZZ_CHECK(out[0] == 'T' && out[1] == 'D', "the plain form's signature");
  } else {
    KT_FUZZ_CHECK(!problem.empty() && out.size() <= kBound, "a refusal says why, within the bound");
  }
  return 0;
}
