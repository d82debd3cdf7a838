// The image maker's care for the file it replaces; see image_replacement.h.
#include "image_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/drives/host/image_lock.h"

namespace kt::tools {
namespace {

constexpr char kPendingMark[] = ".kt-new-";

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pid of a maker's pending file name, or 0.
long PendingPid(const char* name) {
  const char* mark = std::strstr(name, kPendingMark);
  if (!mark || mark == name) return 0;
  // The last mark: an image's own name may hold one.
  while (const char* later = std::strstr(mark + 1, kPendingMark)) mark = later;
  const char* digits = mark + sizeof kPendingMark - 1;
  char* end = nullptr;
  long pid = std::strtol(digits, &end, 10);
  return *digits != '\0' && *end == '\0' && pid > 0 ? pid : 0;
}

}  // namespace

ReplacedImage::~ReplacedImage() {
  if (fd_ >= 0) close(fd_);
}

std::string ReplacedImage::Claim(const std::string& path) {
  // A symlink is replaced itself; the file it leads to stays as it is.
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISREG(link.st_mode)) return "";
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return path + ": " + std::strerror(errno);
  // A shared lock conflicts with a run's and keeps new runs off until the
  // new image is in place.
  if (platform::LockImage(fd_, false) == platform::ImageLockResult::kInUse)
    return platform::InUseProblem(path) + ": end the run or the program that holds it first";
  return platform::WritersProblem(path, platform::FindOtherWriters(fd_));
}

std::string RemoveJournalOfReplaced(const std::string& path) {
  std::string folder = FolderOf(path);
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return "";
  std::string journal = std::string(real) + "/" + NameOf(path) + "-journal";
  std::free(real);
  struct stat info {};
  if (lstat(journal.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || unlink(journal.c_str()) != 0) return "";
  return journal;
}

void SweepDeadMakersFiles(const std::string& path) {
  DIR* folder = opendir(FolderOf(path).c_str());
  if (!folder) return;
  const long self = getpid();
  while (dirent* entry = readdir(folder)) {
    long pid = PendingPid(entry->d_name);
    if (pid == 0 || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

std::string PendingName(const std::string& path) { return path + kPendingMark + std::to_string(getpid()); }

}  // namespace kt::tools
