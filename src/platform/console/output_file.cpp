// Writing the user's files whole and telling every failure.
#include "platform/console/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dead_run_files.h"
#include "platform/signal_registry.h"

namespace kt::platform {
namespace {

constexpr std::string_view kPrefix = ".kt-output-";

// The temporary files not yet in place, for a signal handler to unlink;
// one without a slot is left to the next run's sweep.
struct Unfinished {
  int directoryFd = -1;
  char name[48] = {};
};
SignalRegistry<Unfinished, 16>& UnfinishedFiles() {
  static SignalRegistry<Unfinished, 16> files;
  return files;
}

// Slots count from 1 here: 0 is none.
int Register(int directoryFd, const std::string& name) {
  if (name.size() >= sizeof Unfinished::name) return 0;
  return 1 + UnfinishedFiles().Register([&](Unfinished& file) {
    file.directoryFd = directoryFd;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
  });
}

void Forget(int slot) { UnfinishedFiles().Forget(slot - 1); }

// The process a temporary name of ours holds, or 0.
long PidOfOutputName(const char* name) {
  if (!std::string_view(name).starts_with(kPrefix)) return 0;
  char* end = nullptr;
  long pid = std::strtol(name + kPrefix.size(), &end, 10);
  return *end == '-' ? pid : 0;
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
  SweepDeadRunFiles(directoryFd_, PidOfOutputName);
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
  UnfinishedFiles().ForEachLive([](Unfinished& file) { unlinkat(file.directoryFd, file.name, 0); });
}

}  // namespace kt::platform
