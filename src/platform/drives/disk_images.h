// Disk images as volumes: a floppy image read-only, a hard-disk image
// (partitioned or not) read and written crash-safely. Throw MediaError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drives/media.h"

namespace kt::platform {

std::shared_ptr<Volume> OpenFloppyImageVolume(const std::string& path, std::uint64_t volumeId);
std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t volumeId);
// A floppy image read into memory (from a container), described for the
// user as description.
std::shared_ptr<Volume> OpenFloppyBytesVolume(std::shared_ptr<const std::string> bytes,
                                              const std::string& description, std::uint64_t volumeId);

}  // namespace kt::platform
