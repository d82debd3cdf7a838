// A test's hand inside a run, loaded with LD_PRELOAD: the KT_PAUSE_AT-th
// fdatasync of the file KT_PAUSE_FILE (its real path) waits before it
// syncs, from the moment KT_PAUSE_DIR/paused appears until the test makes
// KT_PAUSE_DIR/resume, so that another program can write the image at a
// known point of a commit, however fast the disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsPausedFile(int fd) {
  const char* file = std::getenv("KT_PAUSE_FILE");
  if (!file) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return std::strcmp(target, file) == 0;
}

void Pause() {
  const std::string dir = std::getenv("KT_PAUSE_DIR") ? std::getenv("KT_PAUSE_DIR") : "";
  int paused = open((dir + "/paused").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (paused >= 0) close(paused);
  while (access((dir + "/resume").c_str(), F_OK) != 0) usleep(1000);
}

}  // namespace

extern "C" int fdatasync(int fd) {
  static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  static int seen = 0;
  const char* at = std::getenv("KT_PAUSE_AT");
  if (at && IsPausedFile(fd) && ++seen == std::atoi(at)) Pause();
  return real(fd);
}
