// The disk inside a VHD file, as a block device over the device of the
// whole file: a fixed disk is the file less its footer; a dynamic disk
// maps its blocks through the block allocation table and grows the file
// by a block when a write reaches one not yet present. Every change it
// makes to the file is a write of the current step below, so the step's
// commit takes the disk's metadata with the file system's.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// Whether the file ends (or, a dynamic disk's copy, starts) with a VHD
// footer: the file's content decides, never its name.
bool IsVhdFile(BlockDevice& file);

// The disk of a VHD file, which must outlive it. Null with why ("it is a
// differencing VHD over base.vhd; ...") when the disk cannot be written
// safely: damaged structures, a parent it needs, a kind it does not know.
std::unique_ptr<BlockDevice> OpenVhdDisk(BlockDevice& file, std::string& why);
// The same, the disk owning the file.
std::unique_ptr<BlockDevice> OpenVhdDisk(std::unique_ptr<BlockDevice> file, std::string& why);

}  // namespace kt::platform
