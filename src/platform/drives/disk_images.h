// Disk images as volumes: a floppy image read-only, a hard-disk image
// (partitioned or not) read and written crash-safely. Throw MediaError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/media_error.h"
#include "platform/drives/partitions/partition_table.h"
#include "platform/drives/volume.h"

namespace kt::platform {

std::shared_ptr<Volume> OpenFloppyImageVolume(const std::string& path, std::uint64_t volumeId);
// A floppy image already opened (OpenFloppyImageBytes), described as
// description ("set.zip:disk1.imd") in messages. Throws CutShortImage for
// an image cut short, else MediaError when it is no FAT disk.
std::shared_ptr<Volume> OpenFloppyVolume(std::unique_ptr<BlockDevice> device, const std::string& description,
                                         std::uint64_t volumeId);
std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t volumeId);

// One DOS partition of a hard-disk image as a volume.
struct PartitionVolume {
  DosPartition partition;
  std::shared_ptr<Volume> volume;
  bool formatted = true;  // false: no file system yet, every access a media error
};
// Every DOS partition of the image, as FindDosPartitions lists them, each
// a volume on the image's one journaled disk; volumeId counts up by one a
// volume. Messages call a partition "pc.img partition 5" when the image
// has more than one. Of several, one never formatted is kept as such (its
// Notice says how to format it) while another holds a file system.
std::vector<PartitionVolume> OpenHardDiskImageVolumes(const std::string& path, std::uint64_t& volumeId);

}  // namespace kt::platform
