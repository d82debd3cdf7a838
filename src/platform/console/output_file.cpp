// Writing the user's files whole and telling every failure.
#include "platform/console/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kt::platform {
namespace {

constexpr std::string_view kPrefix = ".kt-output-";

// The temporary files not yet in place, for a signal handler to unlink.
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};
  int directoryFd = -1;
  char name[48] = {};
};
std::array<Slot, 16>& Slots() {
  static std::array<Slot, 16> slots;
  return slots;
}

int Register(int directoryFd, const std::string& name) {
  if (name.size() >= sizeof Slot::name) return 0;
  for (std::size_t k = 0; k < Slots().size(); ++k) {
    Slot& slot = Slots()[k];
    bool expected = false;
    if (!slot.used.compare_exchange_strong(expected, true)) continue;
    slot.directoryFd = directoryFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.ready.store(true);
    return static_cast<int>(k) + 1;
  }
  return 0;  // only the next run's sweep removes it after a signal
}

void Forget(int slot) {
  if (slot < 1) return;
  Slots()[static_cast<std::size_t>(slot) - 1].ready.store(false);
  Slots()[static_cast<std::size_t>(slot) - 1].used.store(false);
}

// Removes what runs that were killed outright left in the directory.
void SweepDeadOutputFiles(int directoryFd) {
  int copy = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kPrefix)) continue;
    char* end = nullptr;
    long pid = std::strtol(entry->d_name + kPrefix.size(), &end, 10);
    if (pid <= 0 || *end != '-' || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::path target = path_;
  struct stat status {};
  bool link = lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  if (link) {
    // The file the link leads to is replaced, not the link.
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
      link = false;
    }
  }
  bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    Failed("cannot create it", EISDIR);
    return;
  }
  if ((exists && !S_ISREG(status.st_mode)) || link) {
    // A device or a pipe cannot be replaced, and a link to nothing yet is
    // followed as before: written in place.
    fd_ = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Failed("cannot create it", errno);
    return;
  }
  name_ = target.filename().string();
  if (name_.empty()) {
    Failed("cannot create it", EISDIR);
    return;
  }
  std::filesystem::path directory = target.parent_path();
  directoryFd_ = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd_ < 0) {
    Failed("cannot create it", errno);
    return;
  }
  // A file the user may not write is not replaced either.
  if (exists && faccessat(directoryFd_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
    Failed("cannot create it", errno);
    return;
  }
  SweepDeadOutputFiles(directoryFd_);
  static std::atomic<unsigned> counter{0};
  temporary_ = std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(counter++);
  slot_ = Register(directoryFd_, temporary_);
  fd_ = openat(directoryFd_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    int number = errno;
    Forget(slot_);
    slot_ = 0;
    temporary_.clear();
    Failed("cannot create it", number);
    return;
  }
  // A file put in place of another keeps its permissions.
  if (exists) fchmod(fd_, status.st_mode & 07777);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Failed(const char* what, int number) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(number);
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlinkat(directoryFd_, temporary_.c_str(), 0);
  temporary_.clear();
  Forget(slot_);
  slot_ = 0;
  if (directoryFd_ >= 0) close(directoryFd_);
  directoryFd_ = -1;
}

bool OutputFile::Write(std::string_view data) {
  if (!ok()) return false;
  while (!data.empty()) {
    ssize_t written = write(fd_, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Failed("cannot write it", written < 0 ? errno : ENOSPC);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) {
    Discard();
    return ok();
  }
  bool aside = !temporary_.empty();
  // A file system may tell of a full disk only now.
  if (aside && ok() && fsync(fd_) != 0) Failed("cannot write it", errno);
  if (close(fd_) != 0) Failed("cannot write it", errno);
  fd_ = -1;
  if (aside && ok() && renameat(directoryFd_, temporary_.c_str(), directoryFd_, name_.c_str()) != 0)
    Failed("cannot write it", errno);
  if (aside && ok()) {
    temporary_.clear();
    // The name is made lasting too; the file is whole whatever this says.
    fsync(directoryFd_);
  }
  Discard();
  return ok();
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view data, std::string& error) {
  OutputFile file(path);
  file.Write(data);
  bool written = file.Close();
  error = file.error();
  return written;
}

void RemoveUnfinishedOutputFiles() {
  for (Slot& slot : Slots())
    if (slot.ready.load()) unlinkat(slot.directoryFd, slot.name, 0);
}

}  // namespace kt::platform
