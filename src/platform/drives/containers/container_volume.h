// A read-only file system of members taken from a container (a folder of
// a ZIP standing for a disk, an ISO 9660 disc): directories and files
// under their 8.3 names, each file's bytes held in memory or read through
// an opener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/volume.h"

namespace kt::platform {

class ContainerVolume : public Volume {
 public:
  // Opens the bytes of a file whose content was not given: 0 or a DOS code.
  using Opener = std::function<int(std::size_t member, std::uint64_t size, std::unique_ptr<VolumeFile>& out)>;

  ContainerVolume(std::string description, std::uint64_t volumeId, std::uint64_t freeBytes,
                  Opener opener = {});

  // Host names that are no exact 8.3 name are passed over, as on a host
  // folder, and so is all beneath them; of two names DOS sees as one, the
  // first stays. Parents are made as needed.
  void AddDirectory(const std::vector<std::string>& path, std::int64_t mtime);
  // bytes null: read through the opener as member.
  void AddFile(const std::vector<std::string>& path, std::uint64_t size, std::int64_t mtime,
               std::uint32_t mode, std::shared_ptr<const std::string> bytes, std::size_t member = 0);

  bool ReadOnly() const override { return true; }
  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override;
  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override;
  int OpenFile(const VolumePath& directory, std::string_view name, std::unique_ptr<VolumeFile>& out) override;
  int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                 std::unique_ptr<VolumeNewFile>& out) override;
  int MakeDirectory(const VolumePath& directory, std::string_view name) override;
  int RemoveFile(const VolumePath& directory, std::string_view name) override;
  std::uint64_t FreeBytes() override { return freeBytes_; }
  void SetFreeBytes(std::uint64_t bytes) { freeBytes_ = bytes; }
  std::string Describe(const VolumePath& directory) override;
  int Flush() override { return 0; }

 private:
  struct Node {
    VolumeEntry entry;
    std::map<std::string, Node> children;  // by DOS name
    std::shared_ptr<const std::string> bytes;
    std::size_t member = 0;
  };
  // The node of a directory path, or null.
  Node* DirectoryAt(const VolumePath& directory);
  // The node for the host path, made with its parents; null when a name
  // is no 8.3 name or a file stands in the way.
  Node* Place(const std::vector<std::string>& path, bool isDirectory);

  std::string description_;
  std::uint64_t volumeId_;
  std::uint64_t freeBytes_;
  Opener opener_;
  Node root_;
  std::uint64_t nextFileId_ = 1;
};

// A file's bytes held in memory.
class MemoryVolumeFile : public VolumeFile {
 public:
  explicit MemoryVolumeFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_->size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) override;

 private:
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace kt::platform
