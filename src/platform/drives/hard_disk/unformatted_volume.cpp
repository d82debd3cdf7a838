// See unformatted_volume.h.
#include "platform/drives/hard_disk/unformatted_volume.h"

#include <utility>

#include "platform/dos.h"

namespace kt::platform {

// Stands in for the drive of a partition without a file system. Listing, lookup, opening, creating
// and removing all return the same media error and leave their out parameters untouched, so no
// state can arise beyond the two strings given here. One names the volume in Describe, the other
// is handed out by Notice.
UnformattedVolume::UnformattedVolume(std::string name, std::string notice)
    : name_(std::move(name)), notice_(std::move(notice)) {}

// DOS reads no boot sector there: the code it gives for an unreadable disk.
int UnformattedVolume::List(const VolumePath&, std::vector<VolumeEntry>&) { return dos_error::kMediaError; }
int UnformattedVolume::Find(const VolumePath&, std::string_view, VolumeEntry&) {
  return dos_error::kMediaError;
}
int UnformattedVolume::OpenFile(const VolumePath&, std::string_view, std::unique_ptr<VolumeFile>&) {
  return dos_error::kMediaError;
}
int UnformattedVolume::CreateFile(const VolumePath&, std::string_view, const NewFileInfo&,
                                  std::unique_ptr<VolumeNewFile>&) {
  return dos_error::kMediaError;
}
int UnformattedVolume::MakeDirectory(const VolumePath&, std::string_view) { return dos_error::kMediaError; }
int UnformattedVolume::RemoveFile(const VolumePath&, std::string_view) { return dos_error::kMediaError; }

// The path is ignored, as no directory can be reached here.
std::string UnformattedVolume::Describe(const VolumePath&) { return name_; }

}  // namespace kt::platform
