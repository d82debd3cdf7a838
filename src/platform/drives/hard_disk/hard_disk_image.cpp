// Opening a hard-disk image; see hard_disk_image.h.
#include "platform/drives/hard_disk/hard_disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/drives/disk_formats/disk_formats.h"
#include "platform/drives/hard_disk/fsck_commands.h"
#include "platform/drives/hard_disk/hard_disk_file.h"
#include "platform/drives/hard_disk/journal_probe.h"
#include "platform/drives/host/image_lock.h"
#include "platform/drives/host/mount_points.h"
#include "platform/drives/host/unique_fd.h"

namespace kt::platform {

HardDiskImage::HardDiskImage(std::string path, std::shared_ptr<BlockDevice> disk, HardDiskFile& file,
                             bool raw, std::vector<DosPartition> partitions)
    : path_(std::move(path)),
      disk_(std::move(disk)),
      file_(file),
      raw_(raw),
      partitions_(std::move(partitions)) {
  for (const DosPartition& partition : partitions_)
    windows_.push_back(std::make_shared<PartitionWindow>(disk_, partition.offset, partition.length));
}

std::unique_ptr<HardDiskImage> OpenHardDiskImage(const std::string& path, std::string& problem,
                                                 JournalOptions options) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    if (error == EACCES || error == EROFS || error == EPERM)
      problem = path + " cannot be written: " + std::strerror(error) +
                "; the installation is written into the image: give one you may write";
    else
      problem = path + ": " + std::strerror(error);
    return nullptr;
  }
  auto fail = [&](std::string text) {
    problem = std::move(text);
    return nullptr;
  };
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(path + ": not a disk image file");
  if (LockImage(fd.get(), true) == ImageLockResult::kInUse) return fail(InUseProblem(path));
  // Emulators that take no lock are seen by their open files.
  FileWriters writers = FindOtherWriters(fd.get());
  if (!writers.writers.empty()) return fail(WritersProblem(path, writers));
  // The journal lies beside the file itself, whatever name reached it, so
  // that a run through a symlink or a relative path finds it too. A file of
  // several names has no one place for it.
  if (info.st_nlink > 1)
    return fail(path + " has " + std::to_string(info.st_nlink) +
                " names (hard links), and a run cut short through one of them would leave its journal where "
                "the others cannot find it; copy the image to a file of its own and install into that");
  std::string realPath;
  if (char* real = realpath(path.c_str(), nullptr)) {
    realPath = real;
    std::free(real);
  }
  struct stat named {};
  if (realPath.empty() || stat(realPath.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
      named.st_ino != info.st_ino)
    return fail(path + ": the file changed while it was opened");
  // A file mounted over a name has its journal beside that name, where
  // runs through the file's own name never look.
  if (IsMountedFile(realPath, info))
    return fail(
        path +
        " is a file mounted over another name (a bind mount, as container volumes make): a run cut short "
        "through this name would leave its journal where runs through the file's own name cannot find "
        "it; install into it by its own name, or bind-mount its folder instead of the file");
  // Undo first: the step a crash cut short may have touched a partition table.
  std::string journalPath = realPath + "-journal";
  // The image as it is now, checked by the commands the refusal names
  // should a journal left be one that cannot be rolled back.
  const std::string check = access(journalPath.c_str(), F_OK) == 0 ? CheckCommandOf(fd.get(), path) : "";
  if (JournaledImage::Recover(fd.get(), journalPath, problem, path, check) != 0) return fail(problem);
  if (std::string why = JournalProblem(journalPath); !why.empty()) return fail(why);
  // The rollback may have cut back a file its step had grown.
  if (fstat(fd.get(), &info) != 0) return fail(path + ": " + std::strerror(errno));
  auto journal = std::make_unique<JournaledImage>(
      fd.get(), journalPath, 0, static_cast<std::uint64_t>(info.st_size), std::move(options));
  auto imageFile = std::make_unique<HardDiskFile>(std::move(fd), path, std::move(journal));
  HardDiskFile& held = *imageFile;  // owned by the disk from here
  std::unique_ptr<BlockDevice> file = std::move(imageFile);
  // The file's content says whether it is a VHD file, never its name.
  std::unique_ptr<BlockDevice> disk;
  const DiskFormat* kind = DiskFormatOf(*file);
  if (kind) {
    if (!kind->open) return fail(RefusedFormatProblem(path, kind->name));
    std::string why;
    disk = kind->open(std::move(file), why);
    if (!disk) return fail(path + ": " + why + "; it is left as it is");
  } else {
    disk = std::move(file);
  }
  auto partitions = FindDosPartitions(*disk, path, problem);
  if (!partitions) return nullptr;
  auto image = std::make_unique<HardDiskImage>(path, std::move(disk), held, !kind, std::move(*partitions));
  image->SetNotice(UnseenWritersNotice(path, writers));
  return image;
}

}  // namespace kt::platform
