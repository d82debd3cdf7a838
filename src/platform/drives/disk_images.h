// Disk images as volumes: a floppy image read-only, a hard-disk image
// (partitioned or not) read and written crash-safely. Throw MediaError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drives/block_device.h"
#include "platform/drives/media.h"

namespace kt::platform {

std::shared_ptr<Volume> OpenFloppyImageVolume(const std::string& path, std::uint64_t volumeId);
// A floppy image already opened (OpenFloppyImageBytes), described as
// description ("set.zip:disk1.imd") in messages.
std::shared_ptr<Volume> OpenFloppyVolume(std::unique_ptr<BlockDevice> device, const std::string& description,
                                         std::uint64_t volumeId);
std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t volumeId);

}  // namespace kt::platform
