// An open hard-disk image: the disk format (raw, or a VHD file's disk)
// over the journaled file, and the windows of its DOS partitions. Every
// partition's volume goes through this one disk, so a step on D: and a
// step on C: share the journal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/block/partition_window.h"
#include "platform/drives/hard_disk/hard_disk_file.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "platform/drives/partitions/partition_table.h"

namespace kt::platform {

class HardDiskImage {
 public:
  // disk: the whole disk, over file, the image file, which disk owns.
  // raw: disk is the file itself.
  HardDiskImage(std::string path, std::shared_ptr<BlockDevice> disk, HardDiskFile& file, bool raw,
                std::vector<DosPartition> partitions);

  const std::string& Path() const { return path_; }
  // The whole disk, through the journal.
  BlockDevice& Disk() { return *disk_; }
  // The DOS partitions, primaries in table order, then logical drives.
  const std::vector<DosPartition>& Partitions() const { return partitions_; }
  // Partition k as a device for its file system; its file system may
  // share it and keep it, and the disk below it, after the image is gone.
  BlockDevice& Window(std::size_t k) { return *windows_.at(k); }
  std::shared_ptr<BlockDevice> SharedWindow(std::size_t k) { return windows_.at(k); }
  // The first DOS partition, where a one-disk PC has its C:.
  BlockDevice& Device() { return Window(0); }
  const DosPartition& Partition() const { return partitions_.front(); }
  // The disk is the file itself, byte for byte (no VHD or other format).
  bool Raw() const { return raw_; }
  // The final sync of a run.
  int Flush() { return disk_->Sync(); }
  // What could not be checked when it was opened, or "".
  const std::string& Notice() const { return notice_; }
  void SetNotice(std::string notice) { notice_ = std::move(notice); }
  // "" while the name still leads to the file written and no other program
  // has written it, else what happened.
  std::string Whereabouts() const { return disk_->Whereabouts(); }
  // How the user checks its file systems on the host, named when another
  // program is seen writing it.
  void SetCheckCommand(std::string check) { file_.SetCheckCommand(std::move(check)); }

 private:
  std::string notice_;
  std::string path_;
  std::shared_ptr<BlockDevice> disk_;
  HardDiskFile& file_;
  bool raw_;
  std::vector<DosPartition> partitions_;
  std::vector<std::shared_ptr<PartitionWindow>> windows_;
};

// Null with a host message for the user when the image cannot be used (in
// use by another program, locked or open for writing; several hard links;
// a journal that cannot be made beside it;
// a damaged or differencing VHD file; no DOS partition; a journal that
// cannot be rolled back or does not match the image). Nothing is written
// before these checks pass.
std::unique_ptr<HardDiskImage> OpenHardDiskImage(const std::string& path, std::string& problem,
                                                 JournalOptions options = {});

}  // namespace kt::platform
