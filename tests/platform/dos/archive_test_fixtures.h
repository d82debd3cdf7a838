// Archives for the expander's tests, made at run time by zip, jlha and bsdtar,
// and a sink that writes members into a host folder and records its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/archives/archive_expander.h"
#include "platform/archives/archive_source.h"

namespace kt::test {

// The header and a little code of a DOS program, size bytes in all, for
// putting in front of an archive.
std::string MzStub(std::size_t size = 512);

// Text that compresses to about half its size, the same on every run.
std::string NumberText(std::size_t size, unsigned seed);

// Runs a shell command in folder; fails the test when it does not succeed.
void Shell(const std::filesystem::path& folder, const std::string& command);

// stub followed by the archive, in one new file.
void Prepend(const std::string& stub, const std::filesystem::path& archive, const std::filesystem::path& out);

// Every file beneath folder, by '/'-joined relative path, with its content.
std::vector<std::pair<std::string, std::string>> FilesBeneath(const std::filesystem::path& folder);

// An archive in a host file, for the expander.
class HostFileSource : public platform::ArchiveSource {
 public:
  explicit HostFileSource(const std::filesystem::path& path);
  ~HostFileSource() override;
  std::uint64_t Size() const override { return size_; }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Expands the archive in a host file.
platform::ExpandOutcome ExpandHostFile(const std::filesystem::path& path, platform::MemberSink& sink,
                                       const std::function<void(std::string_view)>& tty,
                                       const platform::ProgressListener& progress = {},
                                       const platform::BreakCheck& breakCheck = {});

// Writes members beneath a host folder: each file aside, renamed on Commit.
// Write fails with kDiskFull once the byte budget would be exceeded.
class RecordingSink : public platform::MemberSink {
 public:
  explicit RecordingSink(std::filesystem::path root, std::size_t budget = SIZE_MAX)
      : root_(std::move(root)), budget_(budget) {}

  int MakeDirectory(std::string_view relativePath) override;
  int BeginFile(std::string_view relativePath, const platform::MemberInfo& member) override;
  int Write(const void* data, std::size_t size) override;
  int Commit() override;
  void Abandon() override;

  std::vector<std::string> calls;  // "mkdir X", "begin X", "commit", "abandon"

 private:
  std::filesystem::path HostPath(std::string_view relativePath) const;

  std::filesystem::path root_;
  std::size_t budget_;
  std::filesystem::path current_;
};

}  // namespace kt::test
