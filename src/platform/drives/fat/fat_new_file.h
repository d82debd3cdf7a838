// A file being written on a FAT volume: its data goes cluster by cluster to
// clusters held for it (fresh writes, since nothing committed refers to
// them); the FAT and the directory learn of it only at Commit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_file_system.h"
#include "platform/drives/volume.h"

namespace kt::platform {

class FatNewFile : public VolumeNewFile {
 public:
  FatNewFile(std::shared_ptr<FatFileSystem> fileSystem, VolumePath directory, const FatName& name,
             const NewFileInfo& info)
      : fs_(std::move(fileSystem)), directory_(std::move(directory)), name_(name), info_(info) {}
  ~FatNewFile() override { Abandon(); }

  int Write(const void* data, std::size_t size) override;
  int Commit() override;
  void Abandon() override;

 private:
  int Append(const std::uint8_t* from, std::size_t size);
  // Writes whole clusters from data to the run of clusters from first.
  int WriteRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* data);

  std::shared_ptr<FatFileSystem> fs_;
  VolumePath directory_;
  FatName name_;
  NewFileInfo info_;
  std::vector<std::uint32_t> clusters_;  // held for this file, in order
  std::vector<std::uint8_t> buffer_;     // the part of the last cluster not yet written
  std::size_t buffered_ = 0;
  std::uint64_t size_ = 0;
  bool finished_ = false;
};

}  // namespace kt::platform
