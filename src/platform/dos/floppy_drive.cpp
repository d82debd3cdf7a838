// A floppy drive: a door and a stack of read-only disks.
#include "platform/dos/floppy_drive.h"

#include <cstring>
#include <stdexcept>

#include "platform/dos.h"
#include "platform/dos/host_folder.h"

namespace kt::platform {
namespace {

constexpr std::uint64_t kDiskBytes = 1457664;
constexpr std::uint64_t kClusterBytes = 512;

}  // namespace

FloppyDrive::FloppyDrive(char letter, const std::vector<std::string>& folders)
    : letter_(letter), folders_(folders) {
  for (const auto& folder : folders) {
    UniqueFd fd;
    if (int error = OpenHostFolder(folder, fd))
      throw std::runtime_error("cannot open disk folder " + folder + ": " + std::strerror(error));
    disks_.push_back(std::move(fd));
  }
  if (disks_.empty()) inDrive_ = -1;
}

int FloppyDrive::Ready() const { return inDrive_ < 0 ? dos_error::kDriveNotReady : 0; }

int FloppyDrive::RootFd() const { return inDrive_ < 0 ? -1 : disks_[inDrive_].get(); }

std::uint64_t FloppyDrive::MediaFreeBytes() const {
  if (inDrive_ < 0) return 0;
  std::uint64_t used = HostUsedBytes(RootFd(), kClusterBytes);
  return used >= kDiskBytes ? 0 : kDiskBytes - used;
}

bool FloppyDrive::Insert(int disk) {
  if (disk < 1 || disk > DiskCount()) return false;
  inDrive_ = lastInDrive_ = disk - 1;
  return true;
}

void FloppyDrive::InsertNext() {
  if (disks_.empty()) return;
  inDrive_ = lastInDrive_ = (lastInDrive_ + 1) % DiskCount();
}

std::string FloppyDrive::Status() const {
  std::string text{letter_, ':'};
  if (inDrive_ < 0) return text + " door open";
  return text + " disk " + std::to_string(inDrive_ + 1) + "/" + std::to_string(DiskCount());
}

}  // namespace kt::platform
