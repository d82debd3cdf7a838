// Host folders as DOS sees them, confined beneath a drive's root.
#include "platform/drives/host/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

// Gives access to host directories through descriptors and exact host names, without following
// links beneath the root. ListHostDirectory and HostEntryOf apply the same filter, so an entry
// missing from a listing for its name or type is not found singly either. New content can be
// created under a temporary name, filled with HostWriteAll and moved into place with HostRename.
// Apart from the helpers that answer with a value, functions return 0 or an errno and hand results
// back through references.
constexpr int kDeepestWalk = 32;

// Empty parts are kept: "A//B" gives "A", "", "B", and "/A" gives "", "A". OpenBeneathByWalk
// relies on that to refuse such paths.
std::vector<std::string> SplitHostPath(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::uint64_t UsedBytes(int dirFd, std::uint64_t clusterBytes, int depth) {
  // Each level keeps a directory open while it descends, so the limit bounds descriptors as well
  // as recursion. Anything deeper counts as 0 bytes.
  if (depth > kDeepestWalk) return 0;
  // Opening "." anew gives a read position of its own, which a dup would share with dirFd. After
  // fdopendir succeeds, closedir closes this descriptor.
  int copy = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return 0;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return 0;
  }
  std::uint64_t used = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      auto size = static_cast<std::uint64_t>(info.st_size);
      // With 512-byte clusters, 513 bytes count as 1024 and an empty file as 0. clusterBytes must
      // not be 0.
      used += (size + clusterBytes - 1) / clusterBytes * clusterBytes;
    } else if (S_ISDIR(info.st_mode)) {
      UniqueFd child(openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.valid()) used += UsedBytes(child.get(), clusterBytes, depth + 1);
    }
  }
  closedir(dir);
  return used;
}

}  // namespace

int OpenHostFolder(const std::string& path, UniqueFd& out) {
  out = UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return out.valid() ? 0 : errno;
}

int OpenBeneathByWalk(int dirFd, const std::string& relative, int flags, mode_t mode, UniqueFd& out) {
  if (relative.empty()) {
    out = UniqueFd(openat(dirFd, ".", flags | O_CLOEXEC));
    return out.valid() ? 0 : errno;
  }
  auto parts = SplitHostPath(relative);
  for (const auto& part : parts) {
    // EXDEV is also what openat2 reports for a path that leaves its root, so callers see the same
    // error either way.
    if (part.empty() || part == "." || part == "..") return EXDEV;
  }
  UniqueFd current;
  int at = dirFd;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    // O_PATH needs no read permission on the directories passed through. The next one is opened
    // before current is replaced, because at still refers to current.
    UniqueFd next(openat(at, parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno;
    current = std::move(next);
    at = current.get();
  }
  out = UniqueFd(openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  return out.valid() ? 0 : errno;
}

std::uint8_t HostAttributes(int dirFd, const std::string& hostName, mode_t mode) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(mode)) {
    attributes |= dos_attribute::kDirectory;
  } else if (!(mode & S_IWUSR)) {
    attributes |= dos_attribute::kReadOnly;
  }
  // lgetxattr takes no directory descriptor; the /proc path names the entry relative to dirFd all
  // the same.
  std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + hostName;
  char text[32] = {};
  // One byte is spared for the terminator. A missing attribute, or a value too long for the
  // buffer, gives a negative length and sets no bits.
  ssize_t length = lgetxattr(path.c_str(), kDosAttributeName, text, sizeof text - 1);
  if (length > 0) {
    text[length] = '\0';
    // Base 0 accepts hex as well as decimal: "0x02" gives 2. The mask drops other bits, so a
    // read-only bit stored here has no effect.
    unsigned long byte = std::strtoul(text, nullptr, 0);
    attributes |= static_cast<std::uint8_t>(byte & (dos_attribute::kHidden | dos_attribute::kSystem));
  }
  return attributes;
}

int ListHostDirectory(int dirFd, std::vector<HostEntry>& out, std::set<std::string>* taken) {
  out.clear();
  if (taken) taken->clear();
  int copy = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return errno;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    int error = errno;
    close(copy);
    return error;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Recorded before any filter, so names hidden from DOS are known as taken.
    if (taken) taken->insert(name);
    if (!IsExactDosName(name)) continue;
    struct stat info {};
    // The entry may have been removed since readdir returned it; it is then left out.
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;
    HostEntry found;
    found.hostName = name;
    found.dosName = *ToDosName(name);
    found.isDirectory = S_ISDIR(info.st_mode);
    found.size = found.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
    found.attributes = HostAttributes(dirfd(dir), name, info.st_mode);
    found.device = info.st_dev;
    found.inode = info.st_ino;
    found.mode = info.st_mode & 07777;
    found.modified = info.st_mtim.tv_sec;
    out.push_back(std::move(found));
  }
  closedir(dir);
  // readdir promises no order. Breaking ties by host name puts "FOO.TXT" before "foo.txt", and
  // unique below keeps the first.
  std::sort(out.begin(), out.end(), [](const HostEntry& a, const HostEntry& b) {
    return a.dosName != b.dosName ? a.dosName < b.dosName : a.hostName < b.hostName;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const HostEntry& a, const HostEntry& b) { return a.dosName == b.dosName; }),
            out.end());
  return 0;
}

int HostEntryOf(int dirFd, const std::string& hostName, HostEntry& out) {
  if (!IsExactDosName(hostName)) return ENOENT;
  struct stat info {};
  if (fstatat(dirFd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return ENOENT;
  out.hostName = hostName;
  out.dosName = *ToDosName(hostName);
  out.isDirectory = S_ISDIR(info.st_mode);
  out.size = out.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
  out.attributes = HostAttributes(dirFd, hostName, info.st_mode);
  out.device = info.st_dev;
  out.inode = info.st_ino;
  out.mode = info.st_mode & 07777;
  out.modified = info.st_mtim.tv_sec;
  return 0;
}

std::uint64_t HostUsedBytes(int dirFd, std::uint64_t clusterBytes) {
  return UsedBytes(dirFd, clusterBytes, 0);
}

int HostFreeBytes(int fd, std::uint64_t& bytes) {
  struct statvfs info {};
  if (fstatvfs(fd, &info) != 0) return errno;
  // f_bavail counts what unprivileged users may still take, in units of f_frsize.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return 0;
}

bool HostNameTaken(int dirFd, const std::string& hostName) {
  struct stat info {};
  return fstatat(dirFd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int HostMakeDirectory(int dirFd, const std::string& name) {
  return mkdirat(dirFd, name.c_str(), 0755) == 0 ? 0 : errno;
}

int HostRemoveFile(int dirFd, const std::string& hostName) {
  return unlinkat(dirFd, hostName.c_str(), 0) == 0 ? 0 : errno;
}

bool IsHostTemporaryName(std::string_view hostName, long* pid) {
  constexpr std::string_view kPrefix = ".kt-write-";
  if (!hostName.starts_with(kPrefix)) return false;
  std::string rest(hostName.substr(kPrefix.size()));
  char* end = nullptr;
  long value = std::strtol(rest.c_str(), &end, 10);
  // ".kt-write-123-0" leaves "123-0": strtol stops at the dash with 123. No digits, another
  // character after them, or a pid of 0 or less is refused.
  if (end == rest.c_str() || *end != '-' || value <= 0) return false;
  if (pid) *pid = value;
  return true;
}

int HostCreateTemporary(int dirFd, std::string& hostName, UniqueFd& out, std::uint32_t mode) {
  static std::atomic<unsigned> counter{0};
  // The pid and counter make names distinct within a run; O_EXCL catches one left by an earlier
  // process with the same pid, and the next number is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string prefix = ".kt-write-" + std::to_string(getpid()) + "-";
    hostName = prefix + std::to_string(counter++);
    out = UniqueFd(
        openat(dirFd, hostName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (out.valid()) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int HostRename(int dirFd, const std::string& from, const std::string& to) {
  // Within one directory the rename replaces an existing file in a single step, so the name never
  // goes missing.
  return renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

int HostWriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. On an
    // error, part of the data may already be in the file.
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace kt::platform
