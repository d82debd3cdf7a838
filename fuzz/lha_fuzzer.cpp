// The LHA family reader on arbitrary bytes held in memory: every member is
// read to its end, none yields more bytes than its header's length, a
// member's data never reads on after kDamaged or kUnsupported, and the
// headers come to an end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_input.h"
#include "platform/archives/archive_formats.h"

using namespace kt::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::MemorySource source(data, size);
  auto reader = OpenLhaArchive(source);
  if (!reader) return 0;
  // Odd chunk sizes, so that reads end anywhere in the decoders' blocks.
  std::vector<std::uint8_t> buffer(size % 2 ? 4096 : 333);
  // Every header takes at least 22 bytes of the input.
  const std::size_t maxMembers = size / 22 + 1;
  // A decoder may go on giving bytes after its input is spent, up to the
  // gigabytes a header can state (the expander stops at a full disk): past
  // a budget the rest is left unread, to keep each run short (the windows
  // are far smaller, so every path of decoding is still reached).
  std::uint64_t budget = 4u << 20;
  for (std::size_t count = 0;; ++count) {
    KT_FUZZ_CHECK(count <= maxMembers, "headers end within the input");
    MemberInfo info;
    const ReadStatus next = reader->Next(info);
    if (next != ReadStatus::kOk) {
      KT_FUZZ_CHECK(next == ReadStatus::kEnd || next == ReadStatus::kDamaged,
                    "Next ends with kEnd or kDamaged");
      MemberInfo again;
      KT_FUZZ_CHECK(reader->Next(again) == next, "the end stays the end");
      break;
    }
    std::uint64_t produced = 0;
    while (budget > 0) {
      std::size_t got = 0;
      const ReadStatus status = reader->ReadData(buffer.data(), buffer.size(), got);
      if (status != ReadStatus::kOk) {
        KT_FUZZ_CHECK(got == 0, "no bytes with a failure");
        KT_FUZZ_CHECK(status != ReadStatus::kUnsupported || produced == 0, "unsupported before any byte");
        break;
      }
      if (got == 0) {
        KT_FUZZ_CHECK(produced == info.size, "a member that ends well has its header's length");
        break;
      }
      KT_FUZZ_CHECK(got <= buffer.size(), "no more than asked for");
      produced += got;
      budget -= std::min<std::uint64_t>(budget, got);
      KT_FUZZ_CHECK(produced <= info.size, "no member yields more than its header's length");
    }
  }
  return 0;
}
