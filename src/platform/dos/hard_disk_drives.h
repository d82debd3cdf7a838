// The drives of the hard-disk images given: every DOS partition of each
// image becomes a drive, lettered in DOS's order across the images (the
// image given the lowest letter is the first hard disk, its first drive
// C: or the first letter after other drives given from C: on), and the
// letter given to each image must be the one DOS gives its first drive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/machine_description.h"

namespace kt::platform {

// Opens the images of description's fixed drives, adds a drive for each
// partition after the first and fills partitionDrives. "" or what is
// wrong, showing DOS's order where a letter disagrees with it.
std::string OpenHardDiskDrives(MachineDescription& description, std::uint64_t& volumeId);

}  // namespace kt::platform
