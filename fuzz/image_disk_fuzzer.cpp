// Arbitrary bytes read as an ImageDisk image by our own reader: it refuses
// with a reason or gives a read-only device no larger than a floppy disk,
// whose every sector reads or reports damage and which reads nothing beyond
// its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/floppy_formats/image_disk.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  auto device = ReadImageDisk(std::vector<std::uint8_t>(data, data + size), problem);
  if (!device) {
    KT_FUZZ_CHECK(!problem.empty(), "a refusal says why");
    return 0;
  }
  KT_FUZZ_CHECK(!device->Writable(), "read-only");
  KT_FUZZ_CHECK(device->Size() > 0 && device->Size() <= (4u << 20), "no larger than a floppy disk");
  std::vector<std::uint8_t> sector(128);
  for (std::uint64_t offset = 0; offset + sector.size() <= device->Size(); offset += sector.size()) {
    int error = device->Read(offset, sector.data(), sector.size());
    KT_FUZZ_CHECK(error == 0 || error == dos_error::kMediaError, "a sector reads or reports damage");
  }
  KT_FUZZ_CHECK(device->Read(device->Size(), sector.data(), 1) == dos_error::kMediaError, "nothing beyond");
  return 0;
}
