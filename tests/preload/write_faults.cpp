// A write fault for whole runs, loaded with LD_PRELOAD: the Nth write to a
// regular file below one folder fails with an errno, that once (EIO: a
// transient device error) or from then on (ENOSPC: a disk that stays full).
//   KT_FAULT_UNDER=/abs/folder KT_FAULT_AT=N KT_FAULT_ERRNO=5 [KT_FAULT_STICKY=1]
//   KT_FAULT_FIRED=/abs/file  made when the fault first strikes
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Setting {
  const char* under = nullptr;
  long at = 0;
  int error = 0;
  bool sticky = false;
  const char* fired = nullptr;
};

const Setting& Settings() {
  static const Setting setting = [] {
    Setting s;
    s.under = std::getenv("KT_FAULT_UNDER");
    const char* at = std::getenv("KT_FAULT_AT");
    const char* error = std::getenv("KT_FAULT_ERRNO");
    s.at = at ? std::atol(at) : 0;
    s.error = error ? std::atoi(error) : 0;
    s.sticky = std::getenv("KT_FAULT_STICKY") != nullptr;
    s.fired = std::getenv("KT_FAULT_FIRED");
    return s;
  }();
  return setting;
}

std::atomic<long> counted{0};

bool Below(int fd, const char* under) {
  struct stat status {};
  if (fd <= 2 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return std::strncmp(path, under, std::strlen(under)) == 0;
}

bool Strikes(int fd) {
  const Setting& s = Settings();
  if (s.error == 0 || s.under == nullptr || !Below(fd, s.under)) return false;
  long n = ++counted;
  bool strikes = n == s.at || (s.sticky && n > s.at);
  if (n == s.at && s.fired) {
    int made = open(s.fired, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
  }
  return strikes;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (Strikes(fd)) {
    errno = Settings().error;
    return -1;
  }
  return next(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (Strikes(fd)) {
    errno = Settings().error;
    return -1;
  }
  return next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (Strikes(fd)) {
    errno = Settings().error;
    return -1;
  }
  return next(fd, data, size, offset);
}

}  // extern "C"
