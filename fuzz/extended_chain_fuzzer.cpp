// The partition finder with the chain of logical drives on arbitrary
// disks: whatever it finds lies within the disk, never overlaps, and
// every refusal names the image and why. The input's first four bytes
// are the disk's size in sectors; the rest its first sectors, the others
// reading as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/partitions/partition_table.h"

namespace {

class SparseDisk : public kt::platform::BlockDevice {
 public:
  SparseDisk(const std::uint8_t* data, std::size_t size, std::uint64_t length)
      : data_(data), size_(size), length_(length) {}
  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return false; }
  int Read(std::uint64_t offset, void* out, std::size_t size) override {
    KT_FUZZ_CHECK(offset <= length_ && size <= length_ - offset, "reads stay within the disk");
    std::memset(out, 0, size);
    if (offset < size_) std::memcpy(out, data_ + offset, std::min<std::uint64_t>(size, size_ - offset));
    return 0;
  }
  int Write(std::uint64_t, const void*, std::size_t) override {
    return kt::platform::dos_error::kWriteProtected;
  }
  int WriteFresh(std::uint64_t, const void*, std::size_t) override {
    return kt::platform::dos_error::kWriteProtected;
  }
  int Commit() override { return 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t length_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t sectors = 0;
  std::memcpy(&sectors, data, sizeof sectors);
  SparseDisk disk(data + 4, size - 4, std::uint64_t{sectors} * 512);
  std::string problem;
  auto found = kt::platform::FindDosPartitions(disk, "disk.img", problem);
  if (!found) {
    KT_FUZZ_CHECK(problem.rfind("disk.img: ", 0) == 0 && problem.size() > 12,
                  "a refusal names the image and why");
    return 0;
  }
  KT_FUZZ_CHECK(!found->empty(), "a disk found holds a DOS partition");
  for (std::size_t k = 0; k < found->size(); ++k) {
    const auto& partition = (*found)[k];
    KT_FUZZ_CHECK(partition.length > 0 && partition.offset % 512 == 0 && partition.length % 512 == 0,
                  "a partition is whole sectors, not empty");
    KT_FUZZ_CHECK(partition.offset <= disk.Size() && partition.length <= disk.Size() - partition.offset,
                  "a partition lies within the disk");
    KT_FUZZ_CHECK(partition.number >= 0, "a partition has its number");
    for (std::size_t j = 0; j < k; ++j) {
      const auto& other = (*found)[j];
      KT_FUZZ_CHECK(other.offset + other.length <= partition.offset ||
                        partition.offset + partition.length <= other.offset,
                    "partitions never overlap");
      KT_FUZZ_CHECK(other.number != partition.number, "each partition has a number of its own");
    }
  }
  return 0;
}
