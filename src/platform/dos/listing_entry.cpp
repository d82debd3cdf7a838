// One entry of the listing probe's output, and its free-space line.
#include "platform/dos/listing_entry.h"

namespace kt::platform {

std::string ListingEntry(std::string_view dosName, bool isDirectory) {
  std::string_view name = dosName;
  std::string_view extension;
  auto dot = dosName.find('.');
  if (dot != std::string_view::npos && dot != 0) {
    name = dosName.substr(0, dot);
    extension = dosName.substr(dot + 1);
  }
  std::string entry(name);
  entry.resize(8, ' ');
  if (extension.empty()) {
    entry += "    ";
  } else {
    entry += "." + std::string(extension);
    entry.resize(12, ' ');
  }
  return entry + (isDirectory ? "<DIR> " : "      ");
}

std::string FreeSpaceLine(std::uint64_t bytes) { return " " + std::to_string(bytes) + " Bytes free"; }

}  // namespace kt::platform
