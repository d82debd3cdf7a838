// Archives for the expander's tests and a recording sink.
#include "platform/dos/archive_test_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/dos.h"
#include "support/test_support.h"

namespace kt::test {

std::string MzStub(std::size_t size) {
  std::string stub(size, '\0');
  auto put16 = [&](std::size_t at, std::size_t value) {
    stub[at] = static_cast<char>(value & 0xFF);
    stub[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  put16(0, 0x5A4D);                            // "MZ"
  put16(2, size % 512);                        // bytes in the last page
  put16(4, (size + 511) / 512);                // pages
  put16(8, 2);                                 // header paragraphs
  put16(0x0C, 0xFFFF);                         // most memory
  put16(0x10, 0x100);                          // stack pointer
  const char code[] = "\xB8\x00\x4C\xCD\x21";  // mov ax,4C00h; int 21h
  stub.replace(32, 5, code, 5);
  return stub;
}

std::string NumberText(std::size_t size, unsigned seed) {
  std::string text;
  unsigned value = seed;
  while (text.size() < size) {
    value = value * 1103515245u + 12345u;
    text += std::to_string((value >> 8) % 100000) + ((value & 7) == 0 ? "\r\n" : " ");
  }
  text.resize(size);
  return text;
}

void Shell(const std::filesystem::path& folder, const std::string& command) {
  std::string line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

void Prepend(const std::string& stub, const std::filesystem::path& archive,
             const std::filesystem::path& out) {
  WriteFile(out, stub + ReadFile(archive));
}

std::vector<std::pair<std::string, std::string>> FilesBeneath(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back(std::filesystem::relative(entry.path(), folder).generic_string(),
                       ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

HostFileSource::HostFileSource(const std::filesystem::path& path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd_ >= 0 && fstat(fd_, &status) == 0) size_ = static_cast<std::uint64_t>(status.st_size);
}

HostFileSource::~HostFileSource() {
  if (fd_ >= 0) close(fd_);
}

int HostFileSource::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const {
  got = 0;
  if (fd_ < 0) return platform::dos_error::kMediaError;
  while (got < size) {
    ssize_t count = pread(fd_, static_cast<char*>(data) + got, size - got, static_cast<off_t>(offset + got));
    if (count < 0) return platform::dos_error::kMediaError;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return 0;
}

platform::ExpandOutcome ExpandHostFile(const std::filesystem::path& path, platform::MemberSink& sink,
                                       const std::function<void(std::string_view)>& tty,
                                       const platform::ProgressListener& progress,
                                       const platform::BreakCheck& breakCheck) {
  HostFileSource source(path);
  return platform::ExpandArchive(source, sink, tty, progress, breakCheck);
}

std::filesystem::path RecordingSink::HostPath(std::string_view relativePath) const {
  std::string path(relativePath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return root_ / path;
}

int RecordingSink::MakeDirectory(std::string_view relativePath) {
  calls.push_back("mkdir " + std::string(relativePath));
  std::error_code error;
  std::filesystem::create_directory(HostPath(relativePath), error);
  return error ? platform::dos_error::kMakeDirectoryFailed : 0;
}

int RecordingSink::BeginFile(std::string_view relativePath, const platform::MemberInfo&) {
  calls.push_back("begin " + std::string(relativePath));
  current_ = HostPath(relativePath);
  std::ofstream(current_.string() + ".part", std::ios::binary | std::ios::trunc);
  return 0;
}

int RecordingSink::Write(const void* data, std::size_t size) {
  if (size > budget_) return platform::kDiskFull;
  budget_ -= size;
  // Written aside as it comes, as a real sink would, so Abandon must clear it.
  std::ofstream(current_.string() + ".part", std::ios::binary | std::ios::app)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return 0;
}

int RecordingSink::Commit() {
  calls.push_back("commit");
  std::filesystem::rename(current_.string() + ".part", current_);
  return 0;
}

void RecordingSink::Abandon() {
  calls.push_back("abandon");
  std::filesystem::remove(current_.string() + ".part");
}

}  // namespace kt::test
