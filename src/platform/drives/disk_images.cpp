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

// fsck.fat reads only a whole file and has no offset, so a partition's
// file system is checked and repaired on a copy of it. The partitions of
// a VHD lie at their offsets only in the raw disk inside it.
std::string RawDisk(const HardDiskImage& image) { return image.Raw() ? image.Path() : image.Path() + ".raw"; }
std::string PartitionCopy(const HardDiskImage& image, const DosPartition& partition) {
  return ShellWord(RawDisk(image) + ".p" + std::to_string(partition.number));
}
std::string CopyOutCommand(const HardDiskImage& image, const DosPartition& partition) {
  return "dd if=" + ShellWord(RawDisk(image)) + " of=" + PartitionCopy(image, partition) +
         " bs=512 skip=" + std::to_string(partition.offset / 512) +
         " count=" + std::to_string(partition.length / 512);
}
std::string MakeRawCommand(const HardDiskImage& image) {
  return "qemu-img convert -f vpc -O raw " + ShellWord(image.Path()) + " " + ShellWord(RawDisk(image));
}

// Commands that repair a partition's file system on the host: on a copy,
// repaired, checked and only then written back over its place.
std::string RepairCommand(const HardDiskImage& image, const DosPartition& partition) {
  const std::string raw = ShellWord(RawDisk(image));
  std::string repair;
  if (partition.number == 0) {
    repair = "repair it with fsck.fat -a " + raw + " (fsck.fat -n " + raw + " shows what it finds)";
  } else {
    const std::string copy = PartitionCopy(image, partition);
    repair = "repair it on a copy of the partition and write that back: " + CopyOutCommand(image, partition) +
             " && fsck.fat -a " + copy + "; fsck.fat -n " + copy + " && dd if=" + copy + " of=" + raw +
             " bs=512 seek=" + std::to_string(partition.offset / 512) + " conv=notrunc";
  }
  if (image.Raw()) return repair;
  return "make a raw copy (" + MakeRawCommand(image) + "), " + repair +
         ", and convert it back (qemu-img convert -f raw -O vpc " + raw + " " + ShellWord(image.Path()) + ")";
}

// Commands that check the file systems of the partitions on the host,
// leaving the image as it is: each checked on a copy of its own.
std::string CheckCommand(const HardDiskImage& image, const std::vector<PartitionVolume>& volumes) {
  std::string checks;
  int count = 0;
  for (const PartitionVolume& volume : volumes) {
    if (!volume.formatted) continue;
    const DosPartition& partition = volume.partition;
    checks += std::string(count++ ? "; " : "") +
              (partition.number == 0 ? "fsck.fat -n " + ShellWord(RawDisk(image))
                                     : CopyOutCommand(image, partition) + " status=none && fsck.fat -n " +
                                           PartitionCopy(image, partition));
  }
  if (image.Raw()) return checks;
  // Only a raw copy made now is checked, never one left from before.
  return MakeRawCommand(image) + " && " + (count > 1 ? "(" + checks + ")" : checks);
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

// A formatted boot sector ends in 55 AA; a partition fresh from the
// partitioning tool holds zeros or old data there.
bool Formatted(BlockDevice& device) {
  std::uint8_t boot[512];
  return device.Size() >= sizeof boot && device.Read(0, boot, sizeof boot) == 0 && boot[510] == 0x55 &&
         boot[511] == 0xAA;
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
    if (auto volume =
            MountPartition(image->SharedWindow(k), options, RepairCommand(*image, partitions[k]), problem)) {
      volumes.push_back({partitions[k], std::move(volume), true});
      continue;
    }
    // A partition laid out and never formatted keeps the others usable;
    // one that was formatted and reads wrong is damage, and refused.
    if (Formatted(image->Window(k))) throw MediaError(problem);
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
  image->SetCheckCommand(CheckCommand(*image, volumes));
  return volumes;
}

}  // namespace kt::platform
