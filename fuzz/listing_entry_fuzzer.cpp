// The listing probe's formatting on any name DOS can hold: always 18
// columns, the name and extension where the listing puts them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/listing_entry.h"
#include "platform/dos_words/dos_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, data, sizeof bytes);
  bool isDirectory = (data[8] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);

  std::string line = kt::platform::FreeSpaceLine(bytes);
  KT_FUZZ_CHECK(line == " " + std::to_string(bytes) + " Bytes free", "the free-space line");

  auto name = kt::platform::ToDosName(text);
  if (!name) return 0;
  std::string entry = kt::platform::ListingEntry(*name, isDirectory);
  KT_FUZZ_CHECK(entry.size() == static_cast<std::size_t>(kt::platform::kListingEntryWidth),
                "an entry is 18 columns");
  KT_FUZZ_CHECK(entry.substr(12) == (isDirectory ? "<DIR> " : "      "), "the directory column");
  auto dot = name->find('.');
  std::string base = name->substr(0, dot);
  std::string expected = base + std::string(8 - base.size(), ' ');
  if (dot == std::string::npos) {
    expected += "    ";
  } else {
    std::string extension = name->substr(dot + 1);
    expected += "." + extension + std::string(3 - extension.size(), ' ');
  }
  KT_FUZZ_CHECK(entry.substr(0, 12) == expected, "the name padded to 8, the extension to 3");
  return 0;
}
