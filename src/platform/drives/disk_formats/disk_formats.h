// The hard-disk image formats other than raw, one row each: how the file's
// content tells it, and how the disk inside it is opened. Formats that
// cannot be written safely here are rows without an opener, refused with
// the command that makes a raw image of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

struct DiskFormat {
  std::string_view name;  // for the user: "VHD", "qcow2"
  // True when the whole file's content is of this format.
  bool (*probe)(BlockDevice& file);
  // The disk inside file, owning it; null with why when it cannot be
  // written safely. Null for a refused format.
  std::unique_ptr<BlockDevice> (*open)(std::unique_ptr<BlockDevice> file, std::string& why);
};

// The row whose probe claims file, or null when it may be a raw image.
const DiskFormat* DiskFormatOf(BlockDevice& file);

// What to tell the user about a refused format: its name and the command
// that makes a raw image of it.
std::string RefusedFormatProblem(const std::string& path, std::string_view format);

}  // namespace kt::platform
