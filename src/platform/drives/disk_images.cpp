// Disk images as volumes: the FAT file system on the image's block device
// (a floppy image, or one partition's window on a hard disk), kept alive
// by the volume the drive holds.
#include "platform/drives/disk_images.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/drives/fat/fat_check.h"
#include "platform/drives/fat/fat_file_system.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "platform/drives/hard_disk/hard_disk_image.h"
#include "platform/drives/hard_disk/unformatted_volume.h"
#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

// word as the shell reads it back: quoted when it holds more than
// letters, digits and the usual path punctuation.
std::string ShellWord(const std::string& word) {
  bool plain = !word.empty() && word.find_first_not_of(
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789@%+=:,./_-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Forwards to the file system and keeps what lies beneath it alive.
class ImageVolume : public Volume {
 public:
  explicit ImageVolume(std::unique_ptr<BlockDevice> floppy)
      : floppy_(std::move(floppy)), device_(floppy_.get()) {}
  ImageVolume(std::shared_ptr<HardDiskImage> hardDisk, std::size_t partition)
      : hardDisk_(std::move(hardDisk)), partition_(partition), device_(&hardDisk_->Window(partition)) {}
  ~ImageVolume() override {
    fat_.reset();  // before the device it reads
  }

  BlockDevice& Device() { return *device_; }
  bool OnHardDisk() const { return hardDisk_ != nullptr; }
  void Attach(std::unique_ptr<Volume> fat) { fat_ = std::move(fat); }

  bool ReadOnly() const override { return fat_->ReadOnly(); }
  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override {
    return fat_->List(directory, out);
  }
  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override {
    return fat_->Find(directory, name, out);
  }
  int OpenFile(const VolumePath& directory, std::string_view name,
               std::unique_ptr<VolumeFile>& out) override {
    return fat_->OpenFile(directory, name, out);
  }
  int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                 std::unique_ptr<VolumeNewFile>& out) override {
    return fat_->CreateFile(directory, name, info, out);
  }
  int MakeDirectory(const VolumePath& directory, std::string_view name) override {
    return fat_->MakeDirectory(directory, name);
  }
  int RemoveFile(const VolumePath& directory, std::string_view name) override {
    return fat_->RemoveFile(directory, name);
  }
  std::uint64_t FreeBytes() override { return fat_->FreeBytes(); }
  std::string Describe(const VolumePath& directory) override { return fat_->Describe(directory); }
  std::string ReadBackCommand(const VolumePath& directory) override {
    if (!hardDisk_ || !hardDisk_->Raw()) return {};
    std::uint64_t offset = hardDisk_->Partitions().at(partition_).offset;
    std::string dos = "::";
    for (const std::string& level : directory) dos += (dos.size() > 2 ? "/" : "") + level;
    return "mdir -i " + ShellWord(hardDisk_->Path() + (offset ? "@@" + std::to_string(offset) : "")) + " " +
           ShellWord(dos);
  }
  int Flush() override {
    int error = fat_->Flush();
    if (hardDisk_) {
      if (int synced = hardDisk_->Flush(); synced && !error) error = synced;
    }
    return error;
  }
  std::string Notice() override { return hardDisk_ ? hardDisk_->Notice() : std::string(); }
  std::string Whereabouts() override { return hardDisk_ ? hardDisk_->Whereabouts() : std::string(); }

 private:
  std::unique_ptr<BlockDevice> floppy_;
  std::shared_ptr<HardDiskImage> hardDisk_;  // shared by the volumes of its partitions
  std::size_t partition_ = 0;
  BlockDevice* device_;
  std::unique_ptr<Volume> fat_;
};

std::shared_ptr<Volume> Mount(std::shared_ptr<ImageVolume> image, const std::string& path,
                              std::uint64_t volumeId, bool readOnly) {
  FatOptions options;
  options.volumeId = volumeId;
  options.description = path;
  options.readOnly = readOnly;
  // A hard disk's journal takes many files in one step, as a folder syncs
  // many files at once: a crash undoes the last group whole.
  if (image->OnHardDisk()) options.stepsPerCommit = 1024;
  std::unique_ptr<Volume> fat;
  std::string problem;
  if (OpenFatVolume(image->Device(), options, fat, problem) != 0)
    throw MediaError(problem.empty() ? path + ": no FAT file system" : problem);
  image->Attach(std::move(fat));
  return image;
}

// Commands that repair partition's file system on the host. fsck.fat reads
// only a whole file and has no offset, so a partition is copied out,
// repaired, checked and only then written back over its place.
std::string RepairCommand(const HardDiskImage& image, const DosPartition& partition) {
  const std::string raw = image.Raw() ? image.Path() : image.Path() + ".raw";
  std::string repair;
  if (partition.number == 0) {
    repair = "repair it with fsck.fat -a " + ShellWord(raw) + " (fsck.fat -n " + ShellWord(raw) +
             " shows what it finds)";
  } else {
    const std::string copy = ShellWord(raw + ".p" + std::to_string(partition.number));
    const std::string start = std::to_string(partition.offset / 512);
    repair = "repair it on a copy of the partition and write that back: dd if=" + ShellWord(raw) +
             " of=" + copy + " bs=512 skip=" + start + " count=" + std::to_string(partition.length / 512) +
             " && fsck.fat -a " + copy + "; fsck.fat -n " + copy + " && dd if=" + copy +
             " of=" + ShellWord(raw) + " bs=512 seek=" + start + " conv=notrunc";
  }
  if (image.Raw()) return repair;
  // The partitions of a VHD lie at their offsets only in the disk inside it.
  return "make a raw copy (qemu-img convert -f vpc -O raw " + ShellWord(image.Path()) + " " + ShellWord(raw) +
         "), " + repair + ", and convert it back (qemu-img convert -f raw -O vpc " + ShellWord(raw) + " " +
         ShellWord(image.Path()) + ")";
}

// A damaged file system is refused before the run writes into it; one
// that is no FAT file system at all is left for Mount to name.
void RefuseDamage(BlockDevice& device, const std::string& name, const std::string& repair) {
  FatGeometry geometry;
  std::string problem;
  if (ReadFatGeometry(device, geometry, problem) != 0) return;
  FatFileSystem fs(device, geometry);
  std::vector<std::string> findings;
  if (fs.Load() != 0 || CheckFatFileSystem(fs, findings) != 0)
    throw MediaError(name + ": the file system cannot be read");
  if (!findings.empty()) throw MediaError(DamageProblem(name, findings, repair));
}

// "1,474,560": a disk's size as people read it.
std::string Grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// A floppy image shorter than its own geometry is refused, unless what is
// missing lies past the last cluster in use: imaging tools drop a disk's
// empty tail, and nothing the disk holds is lost with it.
void RefuseCutShort(BlockDevice& device, const std::string& name) {
  FatGeometry geometry;
  std::string problem;
  if (ReadFatGeometry(device, geometry, problem) != 0) return;  // left for Mount to name
  const std::uint64_t size = device.Size();
  const std::uint64_t whole = geometry.totalSectors * geometry.bytesPerSector;
  if (size >= whole) return;
  FatFileSystem fs(device, geometry);
  std::uint64_t used = geometry.DataOffset();
  if (fs.Load() == 0) {
    const FatTable& table = fs.Table();
    const std::uint32_t bad = table.EndMark() - 8;
    for (std::uint32_t cluster = geometry.MaxCluster(); cluster >= 2; --cluster) {
      std::uint32_t value = table.Get(cluster);
      if (value != 0 && value != bad) {
        used = geometry.ClusterOffset(cluster) + geometry.ClusterBytes();
        break;
      }
    }
  } else {
    used = whole;
  }
  if (size >= used) return;
  throw CutShortImage(name + " is " + Grouped(size) + " bytes; its " +
                      (geometry.fromBootSector ? "boot sector" : "media byte") + " says a " + Grouped(whole) +
                      "-byte disk, and its files reach byte " + Grouped(used) +
                      ": the image is cut short (copy it again from the disk or its source)");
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
  RefuseCutShort(*device, description);
  return Mount(std::make_shared<ImageVolume>(std::move(device)), description, volumeId, true);
}

std::shared_ptr<Volume> OpenHardDiskImageVolume(const std::string& path, std::uint64_t volumeId) {
  return OpenHardDiskImageVolumes(path, volumeId).front().volume;
}

std::vector<PartitionVolume> OpenHardDiskImageVolumes(const std::string& path, std::uint64_t& volumeId) {
  std::string problem;
  std::shared_ptr<HardDiskImage> image = OpenHardDiskImage(path, problem);
  if (!image) throw MediaError(problem);
  std::vector<PartitionVolume> volumes;
  const auto& partitions = image->Partitions();
  std::optional<MediaError> firstRefusal;
  for (std::size_t k = 0; k < partitions.size(); ++k) {
    std::string name = PartitionName(path, partitions, k);
    RefuseDamage(image->Window(k), name, RepairCommand(*image, partitions[k]));
    auto window = std::make_shared<ImageVolume>(image, k);
    std::uint64_t id = volumeId++;
    try {
      volumes.push_back({partitions[k], Mount(window, name, id, false), true});
    } catch (const MediaError& refused) {
      // A partition laid out and never formatted keeps the others usable;
      // one that was formatted and reads wrong is damage, and refused.
      if (Formatted(window->Device())) throw;
      // A partition table's entry is a disk the user laid out: formatting
      // it is the way on. A whole file that is no file system may be any file.
      std::string hint =
          partitions[k].number == 0 ? "" : "; format it: " + FormatCommand(path, partitions[k]);
      if (partitions.size() == 1) throw MediaError(refused.what() + hint);
      if (!firstRefusal) firstRefusal = MediaError(refused.what() + hint);
      volumes.push_back({partitions[k],
                         std::make_shared<UnformattedVolume>(name, NotFormatted(path, name, partitions[k])),
                         false});
    }
  }
  if (firstRefusal && std::none_of(volumes.begin(), volumes.end(), [](const auto& v) { return v.formatted; }))
    throw *firstRefusal;
  return volumes;
}

}  // namespace kt::platform
