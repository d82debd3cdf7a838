// Whole-file locks on disk images; see image_lock.h.
#include "platform/drives/host/image_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kt::platform {

namespace {

// Keeps two programs from using one disk image at once, and finds those that write to it
// regardless of locks. LockImage takes two kinds of lock without waiting and holds either a usable
// result or nothing when the image is in use. FindOtherWriters walks /proc, matching each
// process's open files to the image by device and inode, and counts apart some processes it may
// not inspect.
bool IsConflict(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

}  // namespace

ImageLockResult LockImage(int fd, bool exclusive) {
  // F_OFD_SETLK requires l_pid to be 0, which the empty braces ensure.
  struct flock range {};
  range.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end of the file, however it grows
  int result;
  do result = fcntl(fd, F_OFD_SETLK, &range);
  while (result != 0 && errno == EINTR);
  if (result != 0) return IsConflict(errno) ? ImageLockResult::kInUse : ImageLockResult::kUnsupported;

  // On a local Linux file system flock and fcntl locks do not see each other, so holding both
  // meets programs that use either.
  do result = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  while (result != 0 && errno == EINTR);
  // Other flock failures still end in kLocked, because the range lock is already held.
  if (result != 0 && IsConflict(errno)) {
    // Without this the refused caller would keep the range locked while fd stays open.
    range.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &range);
    return ImageLockResult::kInUse;
  }
  return ImageLockResult::kLocked;
}

namespace {

// The open flags of /proc/PID/fdinfo/FD, or -1.
long OpenFlags(int processDir, const char* fd) {
  char name[16 + sizeof(dirent::d_name)];
  std::snprintf(name, sizeof name, "fdinfo/%s", fd);
  int info = openat(processDir, name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return -1;
  char text[512];
  ssize_t got = read(info, text, sizeof text - 1);
  close(info);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* flags = std::strstr(text, "flags:");
  // The field is octal: 0100002 masked with O_ACCMODE leaves 2, which is O_RDWR.
  return flags ? std::strtol(flags + 6, nullptr, 8) : -1;
}

std::string ProgramOf(int processDir) {
  int comm = openat(processDir, "comm", O_RDONLY | O_CLOEXEC);
  if (comm < 0) return "?";
  char text[64];
  ssize_t got = read(comm, text, sizeof text - 1);
  close(comm);
  std::string program(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!program.empty() && program.back() == '\n') program.pop_back();
  return program.empty() ? "?" : program;
}

// Whether a process of that user could open the file for writing: root's
// are left out, as nothing keeps them off any file.
bool CouldWrite(uid_t user, const struct stat& file) {
  if (user == 0 || user == getuid()) return false;
  // Group membership is not checked: with mode 0664, any other non-root user counts.
  return user == file.st_uid || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

FileWriters FindOtherWriters(int fd) {
  FileWriters found;
  struct stat file {};
  DIR* proc = opendir("/proc");
  if (fstat(fd, &file) != 0 || !proc) {
    if (proc) closedir(proc);
    found.noLook = true;
    return found;
  }
  const long self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "meminfo" parse to 0 and are skipped.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    int processDir = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processDir < 0) continue;  // gone meanwhile
    int fds = openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* openFiles = fds >= 0 ? fdopendir(fds) : nullptr;
    if (!openFiles) {
      if (fds >= 0) close(fds);
      struct stat owner {};
      if (errno == EACCES && fstat(processDir, &owner) == 0 && CouldWrite(owner.st_uid, file)) ++found.unseen;
      close(processDir);
      continue;
    }
    bool writes = false;
    while (dirent* link = readdir(openFiles)) {
      struct stat target {};
      // Flag 0 follows the link to the open file itself, so a renamed image still matches.
      if (link->d_name[0] == '.' || fstatat(dirfd(openFiles), link->d_name, &target, 0) != 0) continue;
      if (target.st_dev != file.st_dev || target.st_ino != file.st_ino) continue;
      long flags = OpenFlags(processDir, link->d_name);
      if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) writes = true;
    }
    closedir(openFiles);
    // One entry per process, however many descriptors it writes through.
    if (writes) found.writers.push_back({pid, ProgramOf(processDir)});
    close(processDir);
  }
  closedir(proc);
  return found;
}

}  // namespace kt::platform
