// Raw 1.44 MB FAT12 floppy images of a disk's files, as distribution sets
// are kept, written without outside tools.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sfx_zip.h"

namespace kt::tools {

struct FloppyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The image of a formatted 3.5" high-density disk holding the files (root
// files only, upper-case 8.3 names, in order) under the volume label
// (up to 11 characters). The same files give the same bytes: the serial
// number comes from the label and every file has one fixed date. Throws
// FloppyError when the files do not fit.
std::string FloppyImage(const std::vector<Member>& files, const std::string& label);

}  // namespace kt::tools
