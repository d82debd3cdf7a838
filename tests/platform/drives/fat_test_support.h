// Block devices and image helpers for the FAT volume's tests: a device over
// memory and one over a host file, images made and checked by the real
// mkfs.fat, fsck.fat and mtools, and whole-file reads through a Volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/volume.h"

namespace kt::test {

// Counts what the volume asks of it, so that tests can see which kind of
// write a step used.
struct DeviceCounts {
  int writes = 0;       // Write: committed structures
  int freshWrites = 0;  // WriteFresh
  int commits = 0;
  int reads = 0;
};

class MemoryDevice : public platform::BlockDevice {
 public:
  MemoryDevice(std::vector<std::uint8_t> bytes, bool writable)
      : bytes_(std::move(bytes)), writable_(writable) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return writable_; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override {
    ++counts.commits;
    return commitError;
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  DeviceCounts counts;
  int commitError = 0;  // what Commit returns, to make a step fail at its end

 private:
  std::vector<std::uint8_t> bytes_;
  bool writable_;
};

class FileDevice : public platform::BlockDevice {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  FileDevice(const std::filesystem::path& file, bool writable);
  ~FileDevice() override;
  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return writable_; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override;
  DeviceCounts counts;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool writable_;
};

// Runs a shell command; its standard output and error together.
std::string Shell(const std::string& command, int* status = nullptr);
// The named tools are on PATH.
bool HaveTools(const std::vector<std::string>& tools);
// mkfs.fat -C image kilobytes with the extra options; throws when it fails.
void MakeImage(const std::filesystem::path& image, std::uint64_t kilobytes, const std::string& options = "");
// fsck.fat -n: empty when it reports nothing wrong, else what it said.
std::string FsckComplaints(const std::filesystem::path& image);
// The bytes free that mdir reports.
std::uint64_t MtoolsFreeBytes(const std::filesystem::path& image);
// A file through mcopy ("::/DIR/NAME"); throws when mcopy fails.
std::string MtoolsRead(const std::filesystem::path& image, const std::string& path);

// Deterministic bytes of a given length.
std::string Pattern(std::size_t size, std::uint32_t seed);
// A whole file through the volume (in pieces of step bytes): its bytes,
// or the failing DOS code in error.
std::string ReadWhole(platform::Volume& volume, const platform::VolumePath& directory,
                      const std::string& name, int& error, std::size_t step = 4096);
// Writes and commits a file: 0 or the first DOS code.
int WriteWhole(platform::Volume& volume, const platform::VolumePath& directory, const std::string& name,
               const std::string& content, const platform::NewFileInfo& info = {}, std::size_t step = 7000);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);

}  // namespace kt::test
