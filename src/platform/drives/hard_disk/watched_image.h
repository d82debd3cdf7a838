// The image file's size and times as this run's own writes left them:
// another program that takes no lock (mtools, an emulator, a script) may
// still write the file during the run, and our cached FAT written back over
// its changes would ruin both. The journal looks after each of its syncs
// and before each of its writes; a difference means another writer.
#pragma once

#include <cstdint>
#include <string>

namespace kt::platform {

class FileWatch {
 public:
  // fd: the image file, not owned; the file as it is now is the baseline.
  explicit FileWatch(int fd);

  // The file as it is now is this run's doing: called after each write of
  // ours, and after a truncation.
  void Ours();
  // Whether the file is as our last write left it.
  bool Unchanged() const;

  // The programs that hold the file open for writing now, for the user
  // ("" when none is seen; mtools is gone by the time we look).
  std::string Writers() const;

 private:
  struct FileState {
    std::int64_t modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
    std::uint64_t size = 0;
    bool operator==(const FileState&) const = default;
  };
  FileState Now() const;

  int fd_;
  FileState last_;
};

// What the user is told of an image another program wrote during the run:
// path names the image, what says how it was seen, writers who had it open,
// check the commands that check its file systems ("" when none are known).
std::string ForeignWriteProblem(const std::string& path, const std::string& what, const std::string& writers,
                                const std::string& check);

}  // namespace kt::platform
