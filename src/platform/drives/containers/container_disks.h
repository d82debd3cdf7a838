// A distribution set packed in a container (ZIP, 7z, ISO 9660): its floppy
// images, or else its top-level folders, as the disks of a floppy drive in
// natural order ("Disk 2" before "Disk 10"). Members are read into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/containers/container_file.h"
#include "platform/drives/volume.h"

namespace kt::platform {

// The most all the disks of one container may hold in memory.
inline constexpr std::uint64_t kMostContainerBytes = 256 * 1024 * 1024;

// Where a container's disks lie, from its listing alone.
struct DiskLayout {
  // The folder everything lies in ("Set/"), when it holds folders or
  // files named as images; else "".
  std::string top;
  // Files directly under top: the candidates for floppy images.
  std::vector<std::string> files;
  // Folders directly under top, in natural order.
  std::vector<std::string> folders;
};
DiskLayout LayOutDisks(const std::vector<ContainerMember>& members);

struct ContainerDisk {
  std::string name;  // "set.zip:Disk 2.img", for the status line
  std::shared_ptr<Volume> volume;
};

// The disks of the container at path (its format sniffed already). Throws
// MediaError ("set.zip: ...") when it holds no disks or a disk is unusable.
std::vector<ContainerDisk> OpenContainerDisks(const ContainerSource& source, const std::string& path,
                                              std::uint64_t& volumeId);

}  // namespace kt::platform
