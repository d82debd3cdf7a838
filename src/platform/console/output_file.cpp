// Writing the user's files and telling every failure.
#include "platform/console/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kt::platform {

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) Failed("cannot create it", errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
}

void OutputFile::Failed(const char* what, int number) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(number);
}

bool OutputFile::Write(std::string_view data) {
  if (!ok()) return false;
  while (!data.empty()) {
    ssize_t written = write(fd_, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Failed("cannot write it", written < 0 ? errno : ENOSPC);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) return ok();
  // A file system may tell of a full disk only now.
  if (close(fd_) != 0) Failed("cannot write it", errno);
  fd_ = -1;
  return ok();
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view data, std::string& error) {
  OutputFile file(path);
  file.Write(data);
  bool written = file.Close();
  error = file.error();
  return written;
}

}  // namespace kt::platform
