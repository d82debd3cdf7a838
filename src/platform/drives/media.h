// Opening the media of a drive from what the user named: a host folder or
// a disk image, told apart by what the path is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/media_error.h"
#include "platform/drives/volume.h"

namespace kt::platform {

enum class MediaUse { kFloppy, kFixedDisk, kCdrom };

// A folder, a floppy image (read-only), for a fixed disk a hard-disk
// image, for a CD-ROM an ISO 9660 image. Throws MediaError.
std::shared_ptr<Volume> OpenMedia(const std::string& path, MediaUse use, std::uint64_t volumeId);

// One disk of a floppy drive's stack.
struct FloppyMedia {
  std::string name;  // the path given, or "set.zip:Disk 2.img" for a disk in a container
  std::shared_ptr<Volume> volume;
};
// What one path gives a floppy drive: a folder or an image is one disk, a
// container (ZIP, 7z, ISO 9660) or a folder of nothing but floppy images
// the disks inside it. Throws MediaError.
std::vector<FloppyMedia> OpenFloppyMedia(const std::string& path, std::uint64_t& volumeId);

// True when path names a regular file (an image) rather than a folder.
bool IsImagePath(const std::string& path);

// Why path can hold no drive ("/dev/zero is a character device: ..."), or
// nothing when it is a folder or a regular file.
std::optional<std::string> MediaPathProblem(const std::string& path);

}  // namespace kt::platform
