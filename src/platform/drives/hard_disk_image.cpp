// Opening a hard-disk image; see hard_disk_image.h.
#include "platform/drives/hard_disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/drives/image_lock.h"

namespace kt::platform {

// Opens an image in steps that each rely on the one before: descriptor, lock, recovery from the
// journal, journaled disk, partition table. The finished object owns the descriptor and the disk,
// and lays one window over the disk for each partition, in the order of the partitions.
HardDiskImage::HardDiskImage(int fd, std::string path, std::unique_ptr<JournaledImage> disk,
                             std::vector<DosPartition> partitions)
    : fd_(fd), path_(std::move(path)), disk_(std::move(disk)), partitions_(std::move(partitions)) {
  for (const DosPartition& partition : partitions_)
    windows_.push_back(std::make_unique<PartitionWindow>(*disk_, partition.offset, partition.length));
}

HardDiskImage::~HardDiskImage() {
  // The windows refer to *disk_, so they go before it.
  windows_.clear();
  disk_.reset();  // undoes a step not committed, while the descriptor is open
  close(fd_);
}

std::unique_ptr<HardDiskImage> OpenHardDiskImage(const std::string& path, std::string& problem,
                                                 JournalOptions options) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    problem = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Closes the descriptor on each failure after the open; once HardDiskImage is built, its
  // destructor does that instead.
  auto fail = [&](std::string text) {
    problem = std::move(text);
    close(fd);
    return nullptr;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(path + ": not a disk image file");
  if (LockImage(fd, true) == ImageLockResult::kInUse) return fail(InUseProblem(path));
  // Undo first: the step a crash cut short may have touched a partition table.
  std::string journalPath = path + "-journal";
  // fail takes its text by value, so passing problem, which it then assigns, is harmless.
  if (JournaledImage::Recover(fd, journalPath, problem) != 0) return fail(problem);
  auto disk = std::make_unique<JournaledImage>(fd, journalPath, 0, static_cast<std::uint64_t>(info.st_size),
                                               std::move(options));
  auto partitions = FindDosPartitions(*disk, path, problem);
  if (!partitions) {
    // The disk works on fd, so it must be gone before fail closes it.
    disk.reset();
    return fail(problem);
  }
  // Moving the pointer leaves the JournaledImage at its address, so the windows may refer to it.
  return std::make_unique<HardDiskImage>(fd, path, std::move(disk), std::move(*partitions));
}

}  // namespace kt::platform
