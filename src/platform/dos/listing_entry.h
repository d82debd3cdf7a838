// One entry of the listing probe's output, and its free-space line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kt::platform {

inline constexpr int kListingEntryWidth = 18;

// The name blank-padded to 8, "." and the extension padded to 3 (4 blanks
// when there is none), then "<DIR> " or 6 blanks: 18 characters.
std::string ListingEntry(std::string_view dosName, bool isDirectory);
// " 1457664 Bytes free" (without the line ends around it).
std::string FreeSpaceLine(std::uint64_t bytes);

}  // namespace kt::platform
