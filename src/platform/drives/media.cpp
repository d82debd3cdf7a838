// Opening the media of a drive from what the user named.
#include "platform/drives/media.h"

#include <sys/stat.h>

#include "platform/drives/disk_images.h"
#include "platform/drives/host_folder_volume.h"

namespace kt::platform {

bool IsImagePath(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::shared_ptr<Volume> OpenMedia(const std::string& path, MediaUse use, std::uint64_t volumeId) {
  if (IsImagePath(path)) {
    if (use == MediaUse::kFloppy) return OpenFloppyImageVolume(path, volumeId);
    return OpenHardDiskImageVolume(path, volumeId);
  }
  try {
    // A folder stands for a 1.44 MB disk in a floppy drive.
    constexpr std::uint64_t kFloppyBytes = 1457664;
    if (use == MediaUse::kFloppy)
      return std::make_shared<HostFolderVolume>(path, true, volumeId, kFloppyBytes);
    return std::make_shared<HostFolderVolume>(path, false, volumeId);
  } catch (const std::runtime_error& failed) {
    throw MediaError(failed.what());
  }
}

}  // namespace kt::platform
