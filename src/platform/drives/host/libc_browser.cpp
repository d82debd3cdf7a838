// What the browser's C library lacks of Linux's, for the host folders and
// the floppy decoder. The page's files live in memory: there is nothing to
// write back, and no extended attributes to keep hidden and system in.
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

extern "C" {

int syncfs(int) { return 0; }

int sync_file_range(int, off_t, off_t, unsigned) { return 0; }

ssize_t lgetxattr(const char*, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}

int fsetxattr(int, const char*, const void*, size_t, int) {
  errno = ENOTSUP;
  return -1;
}

// A memory file is a file of the in-memory file system, named so that
// /proc/self/fd leads to it.
int memfd_create(const char*, unsigned) {
  static std::atomic<unsigned> made{0};
  std::string name = "/tmp/kt-memory-file-" + std::to_string(++made);
  return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // extern "C"
