// Disk images as volumes.
#include "platform/drives/disk_images.h"

namespace kt::platform {

std::shared_ptr<Volume> OpenFloppyImageVolume(const std::string& path, std::uint64_t) {
  throw MediaError(path + ": disk images are not readable yet");
}

std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t) {
  throw MediaError(path + ": disk images are not writable yet");
}

}  // namespace kt::platform
