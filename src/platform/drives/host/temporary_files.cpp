// Files being written under temporary names, for removal at a signal.
#include "platform/drives/host/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/dead_run_files.h"
#include "platform/drives/host/host_folder.h"
#include "platform/signal_registry.h"

namespace kt::platform {
namespace {

constexpr std::size_t kNameRoom = 64;

struct TemporaryFile {
  // Moved while live: a handler reads the old folder or the new, both open.
  std::atomic<int> directoryFd{-1};
  char name[kNameRoom] = {};
};

// Slots count from 1 outside: 0 is none.
SignalRegistry<TemporaryFile, 2048>& Files() {
  static SignalRegistry<TemporaryFile, 2048> files;
  return files;
}

long PidOfTemporaryName(const char* name) {
  long pid = 0;
  return IsHostTemporaryName(name, &pid) ? pid : 0;
}

}  // namespace

int RegisterTemporaryFile(int directoryFd, const std::string& hostName) {
  if (hostName.size() >= kNameRoom) return 0;
  return 1 + Files().Register([&](TemporaryFile& file) {
    file.directoryFd.store(directoryFd);
    std::memcpy(file.name, hostName.c_str(), hostName.size() + 1);
  });
}

void ForgetTemporaryFile(int slot) { Files().Forget(slot - 1); }

void MoveTemporaryFile(int slot, int directoryFd) {
  if (slot >= 1) Files()[slot - 1].directoryFd.store(directoryFd);
}

void RemoveTemporaryFiles() {
  Files().ForEachLive([](TemporaryFile& file) { unlinkat(file.directoryFd.load(), file.name, 0); });
}

void SweepDeadTemporaryFiles(int directoryFd) { SweepDeadRunFiles(directoryFd, PidOfTemporaryName); }

}  // namespace kt::platform
