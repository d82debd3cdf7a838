// An ISO 9660 disc image as a CD-ROM's volume: read-only, the names DOS
// reads off a disc (the primary volume descriptor's, with or without
// Joliet beside them), nothing free. Files are streamed from the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drives/volume.h"

namespace kt::platform {

// Throws MediaError ("cd.iso: ...") when the file is no ISO 9660 image.
std::shared_ptr<Volume> OpenCdromImageVolume(const std::string& path, std::uint64_t volumeId);

}  // namespace kt::platform
