// A volume on a host folder: DOS sees the 8.3-named files and directories
// beneath it, never follows a link and never leaves it. Directory listings
// are kept while the directory is unchanged, so finding a name costs the
// same however many entries were made before it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/drives/host/host_folder.h"
#include "platform/drives/host/unique_fd.h"
#include "platform/drives/volume.h"

namespace kt::platform {

class HostFolderVolume : public Volume {
 public:
  // Throws std::runtime_error when the folder cannot be opened, or for a
  // writable one, when another run holds it. A floppy folder stands for a
  // disk of capacity bytes (its free space is that less its files).
  // mostBytes is the most free space DOS can count. A file's identity is
  // its host device and inode, so volumeId is not needed here.
  HostFolderVolume(const std::string& folder, bool readOnly, std::uint64_t volumeId,
                   std::optional<std::uint64_t> capacity = std::nullopt,
                   std::uint64_t mostBytes = kMostFreeBytes);

  // Puts files still waiting in place.
  ~HostFolderVolume() override;

  bool ReadOnly() const override { return readOnly_; }
  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override;
  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override;
  int OpenFile(const VolumePath& directory, std::string_view name, std::unique_ptr<VolumeFile>& out) override;
  int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                 std::unique_ptr<VolumeNewFile>& out) override;
  int MakeDirectory(const VolumePath& directory, std::string_view name) override;
  int RemoveFile(const VolumePath& directory, std::string_view name) override;
  // The host's free space, never more than DOS can count (2,147,450,880)
  // nor more than the run has left of what it reported at the start.
  std::uint64_t FreeBytes() override;
  std::string Describe(const VolumePath& directory) override;
  int Flush() override;

  const std::string& Folder() const { return folder_; }
  // Host names of the levels of directory, or empty when one is missing.
  std::vector<std::string> HostNames(const VolumePath& directory);

 private:
  friend class HostNewFile;
  // A listed entry without its DOS name, which is its key: a listing
  // holds one for every file in the directory.
  struct Listed {
    explicit Listed(const HostEntry& entry)
        : hostName(entry.hostName),
          size(entry.size),
          device(entry.device),
          inode(entry.inode),
          modified(entry.modified),
          mode(entry.mode),
          attributes(entry.attributes),
          isDirectory(entry.isDirectory) {}
    std::string hostName;
    std::uint64_t size;
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t modified;
    std::uint32_t mode;
    std::uint8_t attributes;
    bool isDirectory;
  };
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::map<std::string, Listed> byDosName;
    std::set<std::string> taken;  // host names DOS does not see (a link, a long name)
  };

  // The directory opened level by level: 0, 76.
  int OpenDirectory(const VolumePath& directory, std::shared_ptr<UniqueFd>& out, std::string* key = nullptr);
  int Open(const VolumePath& directory, std::string_view name, std::shared_ptr<UniqueFd>& fd,
           std::string& key, Listing*& listing);
  // The listing of an open directory, read again only when it changed.
  Listing* ListingOf(int directoryFd, const std::string& key);
  // After a change of ours: the listing follows it without a new read.
  void Changed(int directoryFd, const std::string& key, const std::string& dosName, const HostEntry* entry);
  void Touched(int directoryFd, const std::string& key);
  VolumeEntry ToVolumeEntry(const std::string& dosName, const Listed& entry) const;
  // Committed files wait in a batch until Settle puts them under their names.
  void Defer(std::shared_ptr<UniqueFd> directory, const std::string& key, const std::string& temporary,
             int slot, const HostEntry& entry);
  bool IsPending(const std::string& key, std::string_view name) const;
  int SettleWhenFull();
  int Settle();
  void Used(std::uint64_t bytes);
  void Released(std::uint64_t bytes);

  std::string folder_;
  UniqueFd root_;
  bool readOnly_;
  std::optional<std::uint64_t> capacity_;
  std::shared_ptr<void> lock_;  // held while any volume of this run uses the folder
  std::uint64_t mostBytes_;
  std::uint64_t budget_ = 0;  // what is left of the free space reported at start
  std::map<std::string, Listing> listings_;
  // Descriptors of the directories the run has opened, by key, with the
  // directory each was opened on; top_ is the drive's folder itself.
  struct Opened {
    std::shared_ptr<UniqueFd> fd;
    dev_t device = 0;
    ino_t inode = 0;
  };
  static constexpr std::size_t kKeptDirectories = 64;
  std::shared_ptr<UniqueFd> top_;
  std::map<std::string, Opened> opened_;
  struct Pending {
    std::shared_ptr<UniqueFd> directory;
    std::string key;
    std::string dosName;
    std::string temporary;
    std::string finalName;
    int slot = 0;
    HostEntry entry;  // what the directory holds once it is in place
  };
  std::vector<Pending> pending_;
  std::set<std::string> pendingNames_;
  std::map<std::string, std::shared_ptr<UniqueFd>> pendingDirectories_;
  std::uint64_t pendingBytes_ = 0;
};

}  // namespace kt::platform
