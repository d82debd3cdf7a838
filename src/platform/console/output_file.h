// Files the program writes for the user (screen files, snaps, recordings):
// written with plain system calls so that every failure, a full disk
// included, is seen and reported rather than leaving a cut file.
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
  // Creates the file, or empties it; when that fails, ok() is false and
  // error() says why.
  explicit OutputFile(std::filesystem::path path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // All of data, or false (and no more writes) with error() set.
  bool Write(std::string_view data);
  // True when everything written reached the file.
  bool Close();
  bool ok() const { return error_.empty(); }
  // E.g. "cannot write it: No space left on device".
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void Failed(const char* what, int number);

  std::filesystem::path path_;
  int fd_ = -1;
  std::string error_;
};

// The whole file at once; false with error set (as OutputFile's) when it fails.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view data, std::string& error);

}  // namespace kt::platform
