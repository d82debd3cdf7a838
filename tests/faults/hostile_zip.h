// Archives that no archiver of ours would make: members with any name and
// links, written with libarchive behind a DOS program's stub.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kt::test {

struct HostileMember {
  enum class Kind { File, Directory, Symlink };
  std::string name;
  std::string content;  // File: the bytes; Symlink: the target
  Kind kind = Kind::File;
};

// Writes exe as an MZ stub followed by a ZIP of the members, in order.
void WriteHostileZip(const std::filesystem::path& exe, const std::vector<HostileMember>& members);

}  // namespace kt::test
