// Self-extracting ZIP archives: a DOS program followed by a ZIP written with
// libarchive, its offsets moved so that they count from the file's start.
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace kt::tools {

// The set's one date (1994-03-15 10:00 UTC), on its archives' members and
// its files alike, so that the set is the same from build to build.
constexpr std::time_t kSetTime = 763725600;

struct Member {
  std::string name;  // DOS path, '/' between components; ending in '/' for a directory
  std::string content;
};

struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A deflated ZIP of the members, in order; throws ZipError.
std::string WriteZip(const std::vector<Member>& members);

// The stub, then the ZIP with every offset in it moved past the stub.
std::string SelfExtracting(const std::string& stub, const std::string& zip);

}  // namespace kt::tools
