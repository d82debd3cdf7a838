// Whether a file is mounted over another name (a bind mount of the file
// itself, as container volumes make): its journal, kept beside the name,
// would not be found through the file's other names.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kt::platform {

// realPath: the file's path with no symlinks in it; file: its stat. True
// when its folder lies on another device, or /proc/self/mountinfo lists
// the path as a mount point.
bool IsMountedFile(const std::string& realPath, const struct stat& file);

}  // namespace kt::platform
