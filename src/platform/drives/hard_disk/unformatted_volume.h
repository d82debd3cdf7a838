// A partition that holds no file system yet (laid out, never formatted):
// its drive is there, and every access fails as on an unformatted disk.
#pragma once

#include <string>

#include "platform/drives/volume.h"

namespace kt::platform {

class UnformattedVolume : public Volume {
 public:
  // name: "pc.img partition 5", as messages call it; notice: what the user
  // is told at start-up.
  UnformattedVolume(std::string name, std::string notice);

  bool ReadOnly() const override { return false; }
  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override;
  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override;
  int OpenFile(const VolumePath& directory, std::string_view name, std::unique_ptr<VolumeFile>& out) override;
  int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                 std::unique_ptr<VolumeNewFile>& out) override;
  int MakeDirectory(const VolumePath& directory, std::string_view name) override;
  int RemoveFile(const VolumePath& directory, std::string_view name) override;
  std::uint64_t FreeBytes() override { return 0; }
  std::string Describe(const VolumePath& directory) override;
  int Flush() override { return 0; }
  std::string Notice() override { return notice_; }

 private:
  std::string name_;
  std::string notice_;
};

}  // namespace kt::platform
