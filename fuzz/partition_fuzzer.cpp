// The partition finder on arbitrary first sectors and file sizes: what it
// finds lies within the file, and every refusal says why.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/drives/partitions/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first four bytes, when there are more than 512, scale the file size.
  std::uint64_t fileSize = size;
  if (size > 516) {
    std::uint32_t sectors = 0;
    std::memcpy(&sectors, data + 512, sizeof sectors);
    fileSize = 512 + std::uint64_t{sectors} * 512 + (size - 516);
  }
  std::vector<std::uint8_t> sector(data, data + std::min<std::size_t>(size, 512));
  std::string problem;
  auto table =
      kt::platform::ReadPrimaryTable(std::span<const std::uint8_t>(sector), fileSize, "disk.img", problem);
  if (table) {
    KT_FUZZ_CHECK(!table->dos.empty() || table->extended,
                  "a table found holds a DOS or an extended partition");
    if (table->extended)
      KT_FUZZ_CHECK(table->extended->offset <= fileSize &&
                        table->extended->length <= fileSize - table->extended->offset,
                    "the extended partition lies within the file");
  }
  for (std::size_t k = 0; table && k < table->dos.size(); ++k) {
    const auto* found = &table->dos[k];
    KT_FUZZ_CHECK(found->length > 0 && found->offset % 512 == 0, "a partition is whole sectors, not empty");
    KT_FUZZ_CHECK(found->offset <= fileSize && found->length <= fileSize - found->offset,
                  "a partition lies within the file");
    KT_FUZZ_CHECK(found->number >= 0 && found->number <= 4, "a primary partition or the whole image");
    KT_FUZZ_CHECK(found->number != 0 || found->offset == 0, "a whole-image file system starts at 0");
    for (std::size_t j = 0; j < k; ++j) {
      const auto& other = table->dos[j];
      KT_FUZZ_CHECK(
          other.offset + other.length <= found->offset || found->offset + found->length <= other.offset,
          "partitions never overlap");
    }
  }
  if (!table) {
    KT_FUZZ_CHECK(problem.rfind("disk.img: ", 0) == 0 && problem.size() > 12,
                  "a refusal names the image and why");
  }
  return 0;
}
