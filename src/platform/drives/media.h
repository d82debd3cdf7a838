// Opening the media of a drive from what the user named: a host folder or
// a disk image, told apart by what the path is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/drives/volume.h"

namespace kt::platform {

// A medium that cannot be used, said for the user ("disk1.img: ...").
class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MediaUse { kFloppy, kFixedDisk };

// A folder, a floppy image (read-only) or, for a fixed disk, a hard-disk
// image. Throws MediaError.
std::shared_ptr<Volume> OpenMedia(const std::string& path, MediaUse use, std::uint64_t volumeId);

// True when path names a regular file (an image) rather than a folder.
bool IsImagePath(const std::string& path);

// Why path can hold no drive ("/dev/zero is a character device: ..."), or
// nothing when it is a folder or a regular file.
std::optional<std::string> MediaPathProblem(const std::string& path);

}  // namespace kt::platform
