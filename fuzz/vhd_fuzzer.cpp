// Arbitrary bytes opened as a VHD file (footer, dynamic header, block
// table): a refusal says why; a disk that opens reads within itself, takes
// writes at its start, middle and end, and the file it leaves opens again
// and reads them back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/disk_formats/vhd_disk.h"
#include "platform/drives/volume.h"

namespace {

using namespace kt::platform;

// A block size a header may claim grows the file by that much a write.
constexpr std::size_t kLargestFile = 16 << 20;

class MemoryFile : public BlockDevice {
 public:
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return dos_error::kMediaError;
    std::memcpy(data, bytes_.data() + offset, size);
    return 0;
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    if (offset > kLargestFile || size > kLargestFile - offset) return kDiskFull;
    if (offset + size > bytes_.size()) bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, data, size);
    return 0;
  }
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    return Write(offset, data, size);
  }
  int Commit() override { return 0; }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile file(std::vector<std::uint8_t>(data, data + size));
  bool looksLikeVhd = IsVhdFile(file);
  std::string why;
  auto disk = OpenVhdDisk(file, why);
  if (!disk) {
    KT_FUZZ_CHECK(!why.empty(), "a refusal says why");
    return 0;
  }
  KT_FUZZ_CHECK(looksLikeVhd, "what opens is recognised");
  KT_FUZZ_CHECK(disk->Size() > 0 && disk->Size() % 512 == 0, "a disk of whole sectors");
  std::uint8_t sector[512];
  KT_FUZZ_CHECK(disk->Read(0, sector, sizeof sector) == 0, "the first sector reads");
  KT_FUZZ_CHECK(disk->Read(disk->Size() - 512, sector, sizeof sector) == 0, "the last sector reads");
  KT_FUZZ_CHECK(disk->Read(disk->Size() - 511, sector, sizeof sector) != 0, "nothing beyond the disk reads");

  std::uint64_t places[] = {0, disk->Size() / 2 + 100, disk->Size() - 300};
  std::vector<std::uint64_t> written;
  for (std::size_t k = 0; k < 3; ++k) {
    std::memset(sector, static_cast<int>(0xA0 + k), sizeof sector);
    std::size_t length = std::min<std::uint64_t>(sizeof sector, disk->Size() - places[k]);
    int rc = k == 1 ? disk->WriteFresh(places[k], sector, length) : disk->Write(places[k], sector, length);
    if (rc != 0) break;
    written.push_back(k);
  }
  if (disk->Commit() != 0 || written.size() < 3) return 0;
  std::uint64_t diskSize = disk->Size();
  disk.reset();

  MemoryFile again(file.bytes_);
  auto reopened = OpenVhdDisk(again, why);
  KT_FUZZ_CHECK(reopened, "the file written opens again");
  KT_FUZZ_CHECK(reopened->Size() == diskSize, "its size is kept");
  for (std::size_t k = 0; k < 3; ++k) {
    std::size_t length = std::min<std::uint64_t>(sizeof sector, diskSize - places[k]);
    std::uint8_t back[512];
    KT_FUZZ_CHECK(reopened->Read(places[k], back, length) == 0, "what was written reads");
    // A later write may overlap an earlier one on a tiny disk.
    bool overwritten = false;
    for (std::size_t later = k + 1; later < 3; ++later)
      if (places[later] < places[k] + length && places[k] < places[later] + 512) overwritten = true;
    if (overwritten) continue;
    for (std::size_t i = 0; i < length; ++i)
      KT_FUZZ_CHECK(back[i] == 0xA0 + k, "what was written reads back");
  }
  return 0;
}
