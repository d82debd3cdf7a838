// Host commands for an image's file systems; see fsck_commands.h.
#include "platform/drives/hard_disk/fsck_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "platform/drives/block/image_file.h"
#include "platform/drives/disk_formats/disk_formats.h"
#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

// A raw image is its own disk. For a VHD the name is that of the file MakeRawCommand writes beside
// it, so c.vhd gives c.vhd.raw. The name comes back unquoted, so a suffix can still be added
// before ShellWord.
std::string RawDisk(const std::string& path, bool raw) { return raw ? path : path + ".raw"; }

std::string PartitionCopy(const std::string& path, bool raw, const DosPartition& partition) {
  return ShellWord(RawDisk(path, raw) + ".p" + std::to_string(partition.number));
}

// dd counts in blocks of 512 bytes, so an offset of 32256 becomes skip=63. The divisions drop a
// remainder, so offset and length must be whole sectors.
std::string CopyOutCommand(const std::string& path, bool raw, const DosPartition& partition) {
  return "dd if=" + ShellWord(RawDisk(path, raw)) + " of=" + PartitionCopy(path, raw, partition) +
         " bs=512 skip=" + std::to_string(partition.offset / 512) +
         " count=" + std::to_string(partition.length / 512);
}

std::string MakeRawCommand(const std::string& path) {
  return "qemu-img convert -f vpc -O raw " + ShellWord(path) + " " + ShellWord(RawDisk(path, false));
}

}  // namespace

std::string RepairCommand(const std::string& path, bool raw, const DosPartition& partition) {
  const std::string disk = ShellWord(RawDisk(path, raw));
  std::string repair;
  // Number 0 stands for a file system that fills the whole disk, so fsck.fat can work on the raw
  // file with no copy.
  if (partition.number == 0) {
    repair = "repair it with fsck.fat -a " + disk + " (fsck.fat -n " + disk + " shows what it finds)";
  } else {
    const std::string copy = PartitionCopy(path, raw, partition);
    // fsck.fat -a exits nonzero when it has corrected something, so a semicolon follows it, not
    // &&. The second run with -n must find the copy in order before dd writes it back. Without
    // conv=notrunc dd would cut the disk off after the partition.
    repair =
        "repair it on a copy of the partition and write that back: " + CopyOutCommand(path, raw, partition) +
        " && fsck.fat -a " + copy + "; fsck.fat -n " + copy + " && dd if=" + copy + " of=" + disk +
        " bs=512 seek=" + std::to_string(partition.offset / 512) + " conv=notrunc";
  }
  if (raw) return repair;
  return "make a raw copy (" + MakeRawCommand(path) + "), " + repair +
         ", and convert it back (qemu-img convert -f raw -O vpc " + disk + " " + ShellWord(path) + ")";
}

std::string CheckCommand(const std::string& path, bool raw, const std::vector<DosPartition>& partitions) {
  std::string checks;
  for (const DosPartition& partition : partitions)
    checks += std::string(checks.empty() ? "" : "; ") +
              (partition.number == 0 ? "fsck.fat -n " + ShellWord(RawDisk(path, raw))
                                     : CopyOutCommand(path, raw, partition) + " status=none && fsck.fat -n " +
                                           PartitionCopy(path, raw, partition));
  // The parentheses keep all the checks behind the &&. In "make && a; b" the check b would run
  // even when the raw copy could not be made.
  if (raw || checks.empty()) return checks;
  // Only a raw copy made now is checked, never one left from before.
  return MakeRawCommand(path) + " && " + (partitions.size() > 1 ? "(" + checks + ")" : checks);
}

std::string CheckCommandOf(int fd, const std::string& path) {
  struct stat info {};
  // The work is done on a duplicate, so closing it on failure leaves the caller's descriptor open.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {};
  if (fstat(copy, &info) != 0) {
    close(copy);
    return {};
  }
  std::unique_ptr<BlockDevice> file =
      std::make_unique<ImageFile>(copy, 0, static_cast<std::uint64_t>(info.st_size));
  const DiskFormat* kind = DiskFormatOf(*file);
  std::unique_ptr<BlockDevice> disk;
  std::string why;
  // An unrecognised format means a raw image. A recognised one that has no open function leaves
  // disk null, and the result is "".
  if (!kind)
    disk = std::move(file);
  else if (kind->open)
    disk = kind->open(std::move(file), why);
  if (!disk) return {};
  auto partitions = FindDosPartitions(*disk, path, why);
  if (!partitions) return {};
  std::vector<DosPartition> formatted;
  for (const DosPartition& partition : *partitions)
    if (PartitionFormatted(*disk, partition)) formatted.push_back(partition);
  return CheckCommand(path, !kind, formatted);
}

}  // namespace kt::platform
