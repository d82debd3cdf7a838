// Arbitrary bytes opened as a writable FAT volume on a memory device of
// bounded size: a directory is made and a file written in it. Each step
// refuses clearly or succeeds; no write leaves the device, fresh writes
// stay in the data area, and what succeeded reads back when the image is
// opened again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_volume.h"

namespace {

using namespace kt::platform;

constexpr std::size_t kLargestImage = 4 << 20;

class MemoryDevice : public BlockDevice {
 public:
  explicit MemoryDevice(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return dos_error::kMediaError;
    std::memcpy(data, bytes_.data() + offset, size);
    return 0;
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    KT_FUZZ_CHECK(offset <= bytes_.size() && size <= bytes_.size() - offset, "no write outside the device");
    std::memcpy(bytes_.data() + offset, data, size);
    return 0;
  }
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    KT_FUZZ_CHECK(offset >= freshFrom, "fresh writes only in the data area");
    return Write(offset, data, size);
  }
  int Commit() override { return 0; }
  std::vector<std::uint8_t> bytes_;
  std::uint64_t freshFrom = 0;
};

bool Refusal(int error) {
  return error == dos_error::kMediaError || error == dos_error::kAccessDenied ||
         error == dos_error::kMakeDirectoryFailed || error == dos_error::kPathNotFound || error == kDiskFull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestImage) return 0;
  MemoryDevice device(std::vector<std::uint8_t>(data, data + size));
  FatGeometry geometry;
  std::string why;
  if (ReadFatGeometry(device, geometry, why) == 0) device.freshFrom = geometry.DataOffset();
  std::unique_ptr<Volume> volume;
  std::string problem;
  if (OpenFatVolume(device, FatOptions{1, "fuzz.img"}, volume, problem) != 0) {
    KT_FUZZ_CHECK(!problem.empty(), "a refusal says why");
    return 0;
  }
  KT_FUZZ_CHECK(!volume->ReadOnly(), "writable on a writable device");

  // The content: the image's own first bytes, as many as sixteen times its
  // last byte says, so that its length varies with the input.
  std::size_t length = std::min<std::size_t>(size, std::size_t{size ? data[size - 1] : 0u} * 16);
  std::string content(reinterpret_cast<const char*>(data), length);
  int made = volume->MakeDirectory({}, "NEWDIR");
  KT_FUZZ_CHECK(made == 0 || Refusal(made), "a directory is made or refused");
  std::unique_ptr<VolumeNewFile> file;
  int written = volume->CreateFile({"NEWDIR"}, "NEW.TXT", {}, file);
  KT_FUZZ_CHECK(written == 0 || Refusal(written), "a file is started or refused");
  if (written == 0) {
    written = file->Write(content.data(), content.size());
    KT_FUZZ_CHECK(written == 0 || Refusal(written), "a write succeeds or is refused");
    written = written ? written : file->Commit();
    KT_FUZZ_CHECK(written == 0 || Refusal(written), "a commit succeeds or is refused");
    file.reset();
  }
  volume.reset();

  if (made != 0 || written != 0) return 0;
  MemoryDevice again(device.bytes_);
  KT_FUZZ_CHECK(OpenFatVolume(again, FatOptions{1, "fuzz.img"}, volume, problem) == 0, "opens again");
  std::unique_ptr<VolumeFile> back;
  KT_FUZZ_CHECK(volume->OpenFile({"NEWDIR"}, "NEW.TXT", back) == 0, "the new file is there");
  std::string read(content.size() + 1, '\0');
  std::size_t got = 0;
  KT_FUZZ_CHECK(back->ReadAt(0, read.data(), read.size(), got) == 0, "and reads");
  read.resize(got);
  KT_FUZZ_CHECK(read == content, "with what was written");
  return 0;
}
