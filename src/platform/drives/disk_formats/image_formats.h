// Disk image formats other than raw, told by their signatures, so that a
// container is refused by name instead of read as a damaged disk.
#pragma once

#include <optional>
#include <string>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// "qcow2", "VMDK" or "VDI" when file is such a container; nothing when it
// may be a raw image. VHD files are disks of their own (vhd_disk.h).
std::optional<std::string> ContainerFormat(BlockDevice& file);

// What to tell the user about a container: its format and the command
// that makes a raw image of it.
std::string ContainerProblem(const std::string& path, const std::string& format);

}  // namespace kt::platform
