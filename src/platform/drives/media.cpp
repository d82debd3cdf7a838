// Opening the media of a drive from what the user named.
#include "platform/drives/media.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/containers/cdrom_image.h"
#include "platform/drives/containers/container_disks.h"
#include "platform/drives/containers/image_folder.h"
#include "platform/drives/disk_images.h"
#include "platform/drives/host/host_folder_volume.h"

namespace kt::platform {

bool IsImagePath(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> MediaPathProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "folder or image " + path + " does not exist";
    return "folder or image " + path + " cannot be reached: " + std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) return std::nullopt;
  // A drive needs bytes that stay where they are and a size that does not
  // change; none of these has both, and a device may be a real disk.
  constexpr char kGive[] = "; give a folder or a disk image file";
  if (S_ISFIFO(status.st_mode))
    return path + " is a named pipe (FIFO): its bytes can be read only once, so it cannot hold a disk" +
           kGive;
  if (S_ISSOCK(status.st_mode)) return path + " is a socket: it holds no bytes to read again" + kGive;
  if (S_ISCHR(status.st_mode))
    return path + " is a character device: it has no fixed size and holds no disk" + kGive;
  if (S_ISBLK(status.st_mode))
    return path +
           " is a block device: kt-install never writes to a real disk directly, where one wrong step" +
           " could destroy it" + kGive + " (copy the disk into an image first)";
  return path + " is neither a folder nor a file" + kGive;
}

std::shared_ptr<Volume> OpenMedia(const std::string& path, MediaUse use, std::uint64_t volumeId) {
  if (auto problem = MediaPathProblem(path)) throw MediaError(*problem);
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
  } else if (auto images = FloppyImagesOfFolder(path); !images.empty()) {
    std::vector<FloppyMedia> disks;
    for (auto& image : images) {
      auto volume = OpenMedia(image, MediaUse::kFloppy, volumeId++);
      disks.push_back({std::move(image), std::move(volume)});
    }
    return disks;
  }
  return {{path, OpenMedia(path, MediaUse::kFloppy, volumeId++)}};
}

}  // namespace kt::platform
