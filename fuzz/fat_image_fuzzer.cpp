// Arbitrary bytes opened as a read-only FAT volume: every directory is
// walked and every file read whole. Opening refuses with a reason or
// succeeds; nothing reads outside the device, listings are sorted DOS
// names, and each file gives exactly the bytes its size says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/bytes_device.h"
#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"

namespace {

using namespace kt::platform;

using kt::fuzz::BytesDevice;

bool IsDamage(int error) { return error == dos_error::kMediaError; }

// ambiguous: the directory's name is held twice by its parent (damage),
// and the first of them may be a file.
void Walk(Volume& volume, VolumePath& path, int& budget, bool ambiguous) {
  std::vector<VolumeEntry> entries;
  int error = volume.List(path, entries);
  KT_FUZZ_CHECK(error == 0 || IsDamage(error) || (ambiguous && error == dos_error::kPathNotFound),
                "a listing succeeds or reports damage");
  // A directory holding itself would be walked again and again: each
  // listing costs a share of the budget.
  budget -= 50;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VolumeEntry& entry = entries[i];
    KT_FUZZ_CHECK(!entry.dosName.empty() && entry.dosName.size() <= 12, "an 8.3 name");
    KT_FUZZ_CHECK(i == 0 || entries[i - 1].dosName <= entry.dosName, "sorted by DOS name");
    KT_FUZZ_CHECK(!(entry.attributes & dos_attribute::kVolumeLabel), "the label is never a file");
    if (--budget < 0) return;
    // A damaged directory may hold a name twice: the first entry is found.
    bool twice = (i > 0 && entries[i - 1].dosName == entry.dosName) ||
                 (i + 1 < entries.size() && entries[i + 1].dosName == entry.dosName);
    if (entry.isDirectory) {
      // Deep chains of directories end with the budget.
      if (path.size() < 12) {
        path.push_back(entry.dosName);
        Walk(volume, path, budget, twice);
        path.pop_back();
      }
      continue;
    }
    std::unique_ptr<VolumeFile> file;
    error = volume.OpenFile(path, entry.dosName, file);
    KT_FUZZ_CHECK(error == 0 || IsDamage(error) || (twice && error == dos_error::kNoMatch),
                  "a listed file opens or reports damage");
    if (error) continue;
    KT_FUZZ_CHECK(twice || file->Size() == entry.size, "the file has its entry's size");
    std::vector<std::uint8_t> chunk(3000);
    std::uint64_t offset = 0;
    for (;;) {
      std::size_t got = 0;
      error = file->ReadAt(offset, chunk.data(), chunk.size(), got);
      KT_FUZZ_CHECK(error == 0 || IsDamage(error), "a read succeeds or reports damage");
      if (error) break;
      KT_FUZZ_CHECK(got <= chunk.size(), "no more than asked");
      offset += got;
      if (got < chunk.size()) {
        KT_FUZZ_CHECK(offset == file->Size(), "short only at the end");
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesDevice device(data, size);
  std::unique_ptr<Volume> volume;
  std::string problem;
  int error = OpenFatVolume(device, FatOptions{1, "fuzz.img"}, volume, problem);
  if (error) {
    KT_FUZZ_CHECK(!volume && problem.starts_with("fuzz.img: ") && problem.size() > 12, "a refusal says why");
    return 0;
  }
  KT_FUZZ_CHECK(volume->ReadOnly(), "read-only on a read-only device");
  std::unique_ptr<VolumeNewFile> file;
  KT_FUZZ_CHECK(volume->CreateFile({}, "A.TXT", {}, file) == dos_error::kWriteProtected, "no writing");
  volume->FreeBytes();
  VolumePath path;
  int budget = 2000;
  Walk(*volume, path, budget, false);
  return 0;
}
