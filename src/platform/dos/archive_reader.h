// Opens a host file as a ZIP or LHA archive through libarchive, plain or
// behind an executable stub, and owns the reader until it is dropped.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct archive;

namespace kt::platform {

class ArchiveReader {
 public:
  // Not open (IsOpen false) when the file is no archive the readers know.
  static ArchiveReader Open(const std::string& hostPath);

  ArchiveReader(ArchiveReader&&) noexcept = default;
  ArchiveReader& operator=(ArchiveReader&&) noexcept = default;
  ~ArchiveReader();

  bool IsOpen() const { return archive_ != nullptr; }
  struct archive* Get() const {
    return archive_.get();
  }
  // True when the archive's end directory was unreadable, so it was read
  // front to back from its first member: its end is missing or damaged,
  // whatever the members before it held.
  bool EndIsMissing() const { return endIsMissing_; }

 private:
  struct Free {
    void operator()(struct archive* a) const;
  };
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  ArchiveReader() = default;

  // The file is declared first so that it outlives the reader reading it.
  std::unique_ptr<std::FILE, Close> file_;  // the front-to-back reader's file
  std::unique_ptr<struct archive, Free> archive_;
  bool endIsMissing_ = false;
};

}  // namespace kt::platform
