// An ISO 9660 disc image as a CD-ROM's volume: read-only, nothing free.
// Names are the disc's own (Rock Ridge's or Joliet's where it has them,
// else the primary ones); DOS sees those that are 8.3 names, as on a host
// folder. Files are streamed from the image, never copied to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drives/containers/container_file.h"
#include "platform/drives/volume.h"

namespace kt::platform {

// Throws MediaError ("cd.iso: ...") when the file is no ISO 9660 image.
std::shared_ptr<Volume> OpenCdromImageVolume(const std::string& path, std::uint64_t volumeId);
// The same from a source of any kind (bytes in memory), said to the user
// as description.
std::shared_ptr<Volume> OpenCdromVolume(const ContainerSource& source, const std::string& description,
                                        std::uint64_t volumeId);

}  // namespace kt::platform
