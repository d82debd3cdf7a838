// Files being written under temporary names, for removal at a signal.
#include "platform/drives/host/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/drives/host/host_folder.h"

namespace kt::platform {
namespace {

constexpr int kSlots = 2048;
constexpr std::size_t kNameRoom = 64;

struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};
  int directoryFd = -1;
  char name[kNameRoom] = {};
};

std::array<Slot, kSlots>& Slots() {
  static std::array<Slot, kSlots> slots;
  return slots;
}

}  // namespace

int RegisterTemporaryFile(int directoryFd, const std::string& hostName) {
  if (hostName.size() >= kNameRoom) return 0;
  for (int k = 0; k < kSlots; ++k) {
    Slot& slot = Slots()[k];
    bool expected = false;
    if (!slot.used.compare_exchange_strong(expected, true)) continue;
    slot.directoryFd = directoryFd;
    std::memcpy(slot.name, hostName.c_str(), hostName.size() + 1);
    slot.ready.store(true);
    return k + 1;
  }
  return 0;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 1 || slot > kSlots) return;
  Slot& entry = Slots()[slot - 1];
  entry.ready.store(false);
  entry.used.store(false);
}

void MoveTemporaryFile(int slot, int directoryFd) {
  if (slot < 1 || slot > kSlots) return;
  Slot& entry = Slots()[slot - 1];
  entry.ready.store(false);
  entry.directoryFd = directoryFd;
  entry.ready.store(true);
}

void RemoveTemporaryFiles() {
  for (Slot& slot : Slots()) {
    if (slot.ready.load()) unlinkat(slot.directoryFd, slot.name, 0);
  }
}

void SweepDeadTemporaryFiles(int directoryFd) {
  int copy = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    long pid = 0;
    if (!IsHostTemporaryName(entry->d_name, &pid) || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace kt::platform
