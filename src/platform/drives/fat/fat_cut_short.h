// A floppy image shorter than the disk its boot sector describes.
#pragma once

#include <string>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// "" when device holds every cluster its FAT has in use (imaging tools drop
// a disk's empty tail, and nothing the disk holds is lost with it), or when
// it holds no FAT file system at all (left for the mount to name); else
// what is missing, for the user, naming the image as name.
std::string CutShortProblem(BlockDevice& device, const std::string& name);

}  // namespace kt::platform
