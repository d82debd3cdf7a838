// Lettering the partitions of the hard-disk images; see hard_disk_drives.h.
#include "platform/dos/hard_disk_drives.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/drives/disk_images.h"
#include "platform/drives/media.h"
#include "platform/drives/partitions/drive_letters.h"

namespace kt::platform {

namespace {

struct GivenImage {
  char letter;
  std::string path;
  std::vector<PartitionVolume> volumes;
};

std::string DriveName(char letter) { return std::string{letter, ':'}; }

std::string PartitionLabel(const DosPartition& partition) {
  return partition.number == 0 ? "" : "partition " + std::to_string(partition.number);
}

std::string PartitionName(const LetteredPartition& entry, const std::vector<GivenImage>& images) {
  const GivenImage& image = images[entry.disk];
  std::string label = PartitionLabel(image.volumes[entry.partition].partition);
  return image.path + (label.empty() ? "" : " " + label);
}

// "C: pc.img partition 1, D: second.img partition 1, E: pc.img partition 5",
// then those left without a letter.
std::string OrderText(const std::vector<LetteredPartition>& order, const std::vector<GivenImage>& images) {
  std::string text, unlettered;
  for (const LetteredPartition& entry : order) {
    if (entry.letter == '\0') {
      unlettered += (unlettered.empty() ? "" : ", ") + PartitionName(entry, images);
    } else {
      text += (text.empty() ? "" : ", ") + DriveName(entry.letter) + " " + PartitionName(entry, images);
    }
  }
  return unlettered.empty() ? text : text + "; no letter left for " + unlettered;
}

// DOS letters its hard disks from C:; a drive given a letter from C: on
// that is no image (a folder, as DOSBox mounts one) comes first, and the
// images follow it.
char FirstHardDiskLetter(const MachineDescription& description) {
  std::set<char> taken;
  for (const auto& drive : description.drives)
    if (!(drive.kind == DriveDescription::Kind::Fixed && drive.folders.size() == 1 &&
          IsImagePath(drive.folders.front())))
      taken.insert(drive.letter);
  char letter = 'C';
  while (taken.contains(letter)) ++letter;
  return letter;
}

}  // namespace

std::string OpenHardDiskDrives(MachineDescription& description, std::uint64_t& volumeId) {
  std::vector<GivenImage> images;
  for (const auto& drive : description.drives)
    if (drive.kind == DriveDescription::Kind::Fixed && drive.folders.size() == 1 &&
        IsImagePath(drive.folders.front()))
      images.push_back({drive.letter, drive.folders.front(), {}});
  if (images.empty()) return "";
  std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
  std::vector<std::vector<DosPartition>> disks;
  for (GivenImage& image : images) {
    try {
      image.volumes = OpenHardDiskImageVolumes(image.path, volumeId);
    } catch (const MediaError& failed) {
      return "drive " + DriveName(image.letter) + " " + failed.what();
    }
    std::vector<DosPartition> partitions;
    for (const auto& volume : image.volumes) partitions.push_back(volume.partition);
    disks.push_back(std::move(partitions));
  }
  const auto order = DosDriveOrder(disks, FirstHardDiskLetter(description));
  const std::string dosOrder = "; DOS's order: " + OrderText(order, images);

  for (const LetteredPartition& entry : order)
    if (entry.letter == '\0' || entry.letter == kBuiltInDrive)
      return "the hard-disk images hold more DOS partitions than there are drive letters (Z: is the PC's "
             "built-in drive)" +
             dosOrder;
  std::vector<bool> seen(images.size(), false);
  std::vector<DriveDescription> added;
  for (const LetteredPartition& entry : order) {
    const GivenImage& image = images[entry.disk];
    const DosPartition& partition = image.volumes[entry.partition].partition;
    bool imageOwn = !seen[entry.disk];
    seen[entry.disk] = true;
    if (imageOwn && entry.letter != image.letter)
      return "drive " + DriveName(image.letter) + " (" + image.path + "): DOS gives this image the letter " +
             DriveName(entry.letter) + dosOrder;
    if (!imageOwn) {
      for (const auto& drive : description.drives)
        if (drive.letter == entry.letter)
          return "drive " + DriveName(entry.letter) + " (" + drive.folders.front() +
                 ") has the letter DOS gives " + image.path + " " + PartitionLabel(partition) + dosOrder;
      DriveDescription drive;
      drive.letter = entry.letter;
      drive.kind = DriveDescription::Kind::Fixed;
      drive.folders = {image.path};
      added.push_back(std::move(drive));
    }
    const PartitionVolume& volume = image.volumes[entry.partition];
    description.partitionDrives[entry.letter] = {
        volume.volume, PartitionLabel(partition) + (volume.formatted ? "" : " (not formatted)"),
        imageOwn ? '\0' : image.letter};
  }
  description.drives.insert(description.drives.end(), added.begin(), added.end());
  return "";
}

}  // namespace kt::platform
