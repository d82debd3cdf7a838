// Floppy images opened read-only as disks, of any format in the table,
// told by their content whatever their name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// The image at path: a raw image is the whole file under a shared lock
// when one can be had; an image of another format (ImageDisk, Teledisk,
// CopyQM, ...) is decoded into memory. Null with a message for the user
// ("disk1.img: ...") when the file cannot be used.
std::unique_ptr<BlockDevice> OpenFloppyImage(const std::string& path, std::string& problem);

// The same for an image already in memory (a member of a container), named
// name in messages. Nothing is written to the host's disks.
std::unique_ptr<BlockDevice> OpenFloppyImageBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                  std::string& problem);

}  // namespace kt::platform
