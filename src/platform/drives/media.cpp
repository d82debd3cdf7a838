// Opening the media of a drive from what the user named.
#include "platform/drives/media.h"

#include <sys/stat.h>

#include "platform/drives/cdrom_image.h"
#include "platform/drives/container_disks.h"
#include "platform/drives/disk_images.h"
#include "platform/drives/host_folder_volume.h"

namespace kt::platform {

bool IsImagePath(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::shared_ptr<Volume> OpenMedia(const std::string& path, MediaUse use, std::uint64_t volumeId) {
  if (use == MediaUse::kCdrom) return OpenCdromImageVolume(path, volumeId);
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

std::vector<FloppyMedia> OpenFloppyMedia(const std::string& path, std::uint64_t& volumeId) {
  if (IsImagePath(path)) {
    ContainerSource source;
    source.path = path;
    source.format = ContainerFormatOf(path);
    if (source.format != ContainerFormat::kNone) {
      std::vector<FloppyMedia> disks;
      for (auto& disk : OpenContainerDisks(source, path, volumeId))
        disks.push_back({std::move(disk.name), std::move(disk.volume)});
      return disks;
    }
  }
  return {{path, OpenMedia(path, MediaUse::kFloppy, volumeId++)}};
}

}  // namespace kt::platform
