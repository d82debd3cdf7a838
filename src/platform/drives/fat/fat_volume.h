// A FAT12/FAT16 file system on a block device (a floppy image, a partition
// of a hard-disk image) as a Volume: read-only when the device is, else
// every change one committed step of the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drives/block/block_device.h"
#include "platform/drives/volume.h"

namespace kt::platform {

struct FatOptions {
  std::uint64_t volumeId = 0;  // for VolumeEntry
  std::string description;     // the image for the user, "disk1.img"
  bool readOnly = false;       // read-only even on a writable device
  // Steps (files, directories, removals) in one commit of the device; a
  // crash undoes the last group whole. 1: every step its own commit.
  std::uint32_t stepsPerCommit = 1;
};

// 0, or a media error (72) with problem a sentence for the user
// ("disk1.img: no FAT file system (boot sector and media byte unknown)").
// The device must outlive the volume and every file opened on it.
int OpenFatVolume(BlockDevice& device, const FatOptions& options, std::unique_ptr<Volume>& out,
                  std::string& problem);

}  // namespace kt::platform
