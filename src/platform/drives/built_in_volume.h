// The PC's small built-in read-only drive: the command interpreter's file,
// kept in memory, so that the run needs no folder on the host for it.
#pragma once

#include <string>

#include "platform/drives/volume.h"

namespace kt::platform {

class BuiltInVolume : public Volume {
 public:
  BuiltInVolume();

  bool ReadOnly() const override { return true; }
  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override;
  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override;
  int OpenFile(const VolumePath& directory, std::string_view name, std::unique_ptr<VolumeFile>& out) override;
  int CreateFile(const VolumePath&, std::string_view, const NewFileInfo&,
                 std::unique_ptr<VolumeNewFile>&) override;
  int MakeDirectory(const VolumePath&, std::string_view) override;
  int RemoveFile(const VolumePath& directory, std::string_view name) override;
  std::uint64_t FreeBytes() override { return 0; }
  std::string Describe(const VolumePath& directory) override;
  int Flush() override { return 0; }

 private:
  std::string interpreter_;
};

}  // namespace kt::platform
