// Arbitrary bytes checked as a FAT file system before a write: the check
// ends on any chain (loops, crossings, chains off the disk), reads nothing
// outside the device, and each finding says what it found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/bytes_device.h"
#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/fat/fat_check.h"

namespace {

using namespace kt::platform;

using kt::fuzz::BytesDevice;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesDevice device(data, size);
  FatGeometry geometry;
  std::string problem;
  if (ReadFatGeometry(device, geometry, problem) != 0) return 0;
  FatFileSystem fs(device, geometry);
  if (fs.Load() != 0) return 0;
  std::vector<std::string> findings;
  int error = CheckFatFileSystem(fs, findings);
  KT_FUZZ_CHECK(error == 0 || error == dos_error::kMediaError, "sound, damaged or unreadable");
  // Names may hold any byte: the program's messages escape them.
  for (const std::string& finding : findings) KT_FUZZ_CHECK(finding.size() > 3, "a finding says what");
  if (!findings.empty()) {
    std::string text = DamageProblem("fuzz.img", findings, "fsck.fat -a fuzz.img");
    KT_FUZZ_CHECK(text.starts_with("fuzz.img: the file system is damaged ("), "the message names the image");
  }
  return 0;
}
