// Files the program writes for the user (screen files, snaps, recordings):
// written aside under a temporary name and put in place whole, so that a
// full disk, a failed write or a signal leaves either the whole file or
// nothing under its name, and no temporary file beside it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kt::platform {

// A file of the user's that could not be written; what() names it.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Starts the file beside its name; a device or a pipe (/dev/stdout) is
  // written in place, as it cannot be replaced. When that fails, ok() is
  // false and error() says why.
  explicit OutputFile(std::filesystem::path path);
  // A file never closed leaves nothing behind.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // All of data, or false (and no more writes) with error() set.
  bool Write(std::string_view data);
  // Syncs the file and puts it under its name; true when all of it arrived.
  // Otherwise nothing new is left: a file that was there before stays.
  bool Close();
  bool ok() const { return error_.empty(); }
  // E.g. "cannot write it: No space left on device".
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void Failed(const char* what, int number);
  void Discard();

  std::filesystem::path path_;
  int fd_ = -1;
  int directoryFd_ = -1;
  std::string name_;       // the final name in directoryFd_
  std::string temporary_;  // empty when path_ is written in place
  int slot_ = 0;
  std::string error_;
};

// The whole file at once; false with error set (as OutputFile's) when it fails.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view data, std::string& error);

// Unlinks the temporary files of output not yet in place; safe in a signal
// handler, for a signal that ends the run.
void RemoveUnfinishedOutputFiles();

}  // namespace kt::platform
