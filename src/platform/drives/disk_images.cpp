// Disk images as volumes: the FAT file system on the image's block device
// (a floppy image, or one partition's window on a hard disk), which holds
// the stack of devices below it.
#include "platform/drives/disk_images.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_check.h"
#include "platform/drives/fat/fat_cut_short.h"
#include "platform/drives/fat/fat_file_system.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "platform/drives/hard_disk/fsck_commands.h"
#include "platform/drives/hard_disk/hard_disk_image.h"
#include "platform/drives/hard_disk/unformatted_volume.h"
#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

std::shared_ptr<Volume> MountFloppy(std::shared_ptr<BlockDevice> device, const std::string& description,
                                    std::uint64_t volumeId) {
  FatOptions options;
  options.volumeId = volumeId;
  options.description = description;
  options.readOnly = true;
  std::unique_ptr<Volume> fat;
  std::string problem;
  if (OpenFatVolume(std::move(device), options, fat, problem) != 0)
    throw MediaError(problem.empty() ? description + ": no FAT file system" : problem);
  return fat;
}

// The file system of one partition, checked before the run writes into it
// and then mounted as it was checked. Null with problem when the partition
// holds no FAT file system; a damaged one is refused, with repair the
// commands that mend it on the host.
std::shared_ptr<Volume> MountPartition(std::shared_ptr<BlockDevice> window, const FatOptions& options,
                                       const std::string& repair, std::string& problem) {
  FatGeometry geometry;
  std::string why;
  if (ReadFatGeometry(*window, geometry, why) != 0) {
    problem = options.description + ": " + why;
    return nullptr;
  }
  auto fs = std::make_shared<FatFileSystem>(std::move(window), geometry);
  std::vector<std::string> findings;
  if (fs->Load() != 0 || CheckFatFileSystem(*fs, findings) != 0)
    throw MediaError(options.description + ": the file system cannot be read");
  if (!findings.empty()) throw MediaError(DamageProblem(options.description, findings, repair));
  return MountFatVolume(std::move(fs), options);
}

std::string PartitionName(const std::string& path, const std::vector<DosPartition>& partitions,
                          std::size_t k) {
  if (partitions.size() == 1) return path;
  return path + " partition " + std::to_string(partitions[k].number);
}

std::string FormatCommand(const std::string& path, const DosPartition& partition) {
  return "mkfs.fat --offset " + std::to_string(partition.offset / 512) + " " + ShellWord(path) + " " +
         std::to_string(partition.length / 1024);
}

std::string NotFormatted(const std::string& path, const std::string& name, const DosPartition& partition) {
  return name + " is not formatted: its drive answers as an unformatted disk; to use it: " +
         FormatCommand(path, partition);
}

}  // namespace

std::shared_ptr<Volume> OpenFloppyImageVolume(const std::string& path, std::uint64_t volumeId) {
  std::string problem;
  auto device = OpenFloppyImage(path, problem);
  if (!device) throw MediaError(problem);
  return OpenFloppyVolume(std::move(device), path, volumeId);
}

std::shared_ptr<Volume> OpenFloppyVolume(std::unique_ptr<BlockDevice> device, const std::string& description,
                                         std::uint64_t volumeId) {
  if (std::string cut = CutShortProblem(*device, description); !cut.empty()) throw CutShortImage(cut);
  return MountFloppy(std::move(device), description, volumeId);
}

std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t volumeId) {
  return OpenHardDiskImageVolumes(path, volumeId).front().volume;
}

std::vector<PartitionVolume> OpenHardDiskImageVolumes(const std::string& path, std::uint64_t& volumeId) {
  std::string problem;
  std::unique_ptr<HardDiskImage> image = OpenHardDiskImage(path, problem);
  if (!image) throw MediaError(problem);
  std::vector<PartitionVolume> volumes;
  const auto& partitions = image->Partitions();
  std::optional<MediaError> firstRefusal;
  for (std::size_t k = 0; k < partitions.size(); ++k) {
    FatOptions options;
    options.volumeId = volumeId++;
    options.description = PartitionName(path, partitions, k);
    options.notice = image->Notice();
    // A hard disk's journal takes many files in one step, as a folder syncs
    // many files at once: a crash undoes the last group whole.
    options.stepsPerCommit = 1024;
    if (image->Raw()) {
      std::uint64_t offset = partitions[k].offset;
      options.mtoolsImage = path + (offset ? "@@" + std::to_string(offset) : "");
    }
    const std::string& name = options.description;
    if (auto volume = MountPartition(image->SharedWindow(k), options,
                                     RepairCommand(path, image->Raw(), partitions[k]), problem)) {
      volumes.push_back({partitions[k], std::move(volume), true});
      continue;
    }
    // A partition laid out and never formatted keeps the others usable;
    // one that was formatted and reads wrong is damage, and refused.
    if (PartitionFormatted(image->Disk(), partitions[k])) throw MediaError(problem);
    // A partition table's entry is a disk the user laid out: formatting
    // it is the way on. A whole file that is no file system may be any file.
    std::string hint = partitions[k].number == 0 ? "" : "; format it: " + FormatCommand(path, partitions[k]);
    if (partitions.size() == 1) throw MediaError(problem + hint);
    if (!firstRefusal) firstRefusal = MediaError(problem + hint);
    volumes.push_back({partitions[k],
                       std::make_shared<UnformattedVolume>(name, NotFormatted(path, name, partitions[k])),
                       false});
  }
  if (firstRefusal && std::none_of(volumes.begin(), volumes.end(), [](const auto& v) { return v.formatted; }))
    throw *firstRefusal;
  std::vector<DosPartition> formatted;
  for (const PartitionVolume& volume : volumes)
    if (volume.formatted) formatted.push_back(volume.partition);
  image->SetCheckCommand(CheckCommand(path, image->Raw(), formatted));
  return volumes;
}

}  // namespace kt::platform
