// Arbitrary bytes opened as a floppy image of any format (raw, or one of
// those LibDsk reads, told by its signature): opening refuses with a reason
// or gives a read-only device whose every sector reads or reports damage,
// and no read reaches beyond it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/floppy_formats/floppy_opener.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  auto device = OpenFloppyImageBytes(std::vector<std::uint8_t>(data, data + size), "fuzz.imd", problem);
  if (!device) {
    // "fuzz.imd: a damaged ...", or "fuzz.imd is a gzip-compressed file ...".
    KT_FUZZ_CHECK(
        (problem.starts_with("fuzz.imd: ") || problem.starts_with("fuzz.imd is ")) && problem.size() > 12,
        "a refusal says why");
    return 0;
  }
  KT_FUZZ_CHECK(!device->Writable(), "a floppy image is read-only");
  KT_FUZZ_CHECK(device->Size() <= (4u << 20), "no larger than a floppy disk");
  std::vector<std::uint8_t> sector(512);
  for (std::uint64_t offset = 0; offset + sector.size() <= device->Size(); offset += sector.size()) {
    int error = device->Read(offset, sector.data(), sector.size());
    KT_FUZZ_CHECK(error == 0 || error == dos_error::kMediaError, "a sector reads or reports damage");
  }
  KT_FUZZ_CHECK(device->Read(device->Size(), sector.data(), 1) == dos_error::kMediaError, "nothing beyond");
  return 0;
}
