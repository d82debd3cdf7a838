// An open hard-disk image: its descriptor, its lock, its one journal, the
// disk format over the journaled file (raw, or a VHD file's disk) and the
// windows of its DOS partitions. Every partition's volume goes through
// this one disk, so a step on D: and a step on C: share the journal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/block/partition_window.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "platform/drives/partitions/partition_table.h"

namespace kt::platform {

class HardDiskImage {
 public:
  // fd: the image, open read-write and locked; owned and closed here.
  // format: the disk inside the file, over file; null for a raw image.
  HardDiskImage(int fd, std::string path, std::unique_ptr<JournaledImage> file,
                std::unique_ptr<BlockDevice> format, std::vector<DosPartition> partitions);
  ~HardDiskImage();
  HardDiskImage(const HardDiskImage&) = delete;
  HardDiskImage& operator=(const HardDiskImage&) = delete;

  const std::string& Path() const { return path_; }
  // The whole disk, through the journal.
  BlockDevice& Disk() { return format_ ? *format_ : *file_; }
  // The DOS partitions, primaries in table order, then logical drives.
  const std::vector<DosPartition>& Partitions() const { return partitions_; }
  // Partition k as a device for its file system.
  BlockDevice& Window(std::size_t k) { return *windows_.at(k); }
  // The first DOS partition, where a one-disk PC has its C:.
  BlockDevice& Device() { return Window(0); }
  const DosPartition& Partition() const { return partitions_.front(); }
  // The disk is the file itself, byte for byte (no VHD or other format).
  bool Raw() const { return !format_; }
  // The final sync of a run.
  int Flush() { return file_->Flush(); }
  // What could not be checked when it was opened, or "".
  const std::string& Notice() const { return notice_; }
  void SetNotice(std::string notice) { notice_ = std::move(notice); }
  // "" while the name still leads to the file written and no other program
  // has written it, else what happened.
  std::string Whereabouts() const;

 private:
  std::string notice_;
  int fd_;
  std::string path_;
  std::unique_ptr<JournaledImage> file_;
  std::unique_ptr<BlockDevice> format_;
  std::vector<DosPartition> partitions_;
  std::vector<std::unique_ptr<PartitionWindow>> windows_;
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
