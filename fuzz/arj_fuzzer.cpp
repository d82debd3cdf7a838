// The ARJ reader on arbitrary bytes held in memory: every member is read to
// its end, and none yields more than its stated original size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_input.h"
#include "platform/archives/archive_formats.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::MemorySource source(data, size);
  auto reader = OpenArjArchive(source);
  if (!reader) return 0;
  static std::uint8_t buffer[8192];
  MemberInfo info;
  // Codes of no bits can state gigabytes in a few bytes: past a budget the
  // rest is left unread, to keep each run short.
  std::uint64_t budget = 32u << 20;
  while (budget > 0 && reader->Next(info) == ReadStatus::kOk) {
    std::uint64_t total = 0;
    for (;;) {
      std::size_t got = 0;
      ReadStatus status = reader->ReadData(buffer, sizeof buffer, got);
      KT_FUZZ_CHECK(got <= sizeof buffer, "ReadData reports more than the buffer");
      if (status != ReadStatus::kOk) {
        KT_FUZZ_CHECK(got == 0, "a failed read reports bytes");
        break;
      }
      if (got == 0) break;
      total += got;
      budget -= std::min<std::uint64_t>(budget, got);
      KT_FUZZ_CHECK(total <= info.size, "a member yields more than its stated size");
      if (budget == 0) break;
    }
  }
  return 0;
}
