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

class FatFileSystem;

struct FatOptions {
  std::uint64_t volumeId = 0;  // for VolumeEntry
  std::string description;     // the image for the user, "disk1.img"
  bool readOnly = false;       // read-only even on a writable device
  // Steps (files, directories, removals) in one commit of the device; a
  // crash undoes the last group whole. 1: every step its own commit.
  std::uint32_t stepsPerCommit = 1;
  std::string notice = {};  // what could not be checked when the medium was opened
  // The image as mtools names it, partition offset and all
  // ("pc.img@@32256"), for ReadBackCommand; "" when mtools cannot read it.
  std::string mtoolsImage = {};
};

// 0, or a media error (72) with problem a sentence for the user
// ("disk1.img: no FAT file system (boot sector and media byte unknown)").
// The device must outlive the volume and every file opened on it.
int OpenFatVolume(BlockDevice& device, const FatOptions& options, std::unique_ptr<Volume>& out,
                  std::string& problem);
// The same, the volume keeping device alive.
int OpenFatVolume(std::shared_ptr<BlockDevice> device, const FatOptions& options,
                  std::unique_ptr<Volume>& out, std::string& problem);

// The volume of a file system already loaded (and checked): the one
// looked at before the first write is the one written.
std::unique_ptr<Volume> MountFatVolume(std::shared_ptr<FatFileSystem> fileSystem, const FatOptions& options);

}  // namespace kt::platform
