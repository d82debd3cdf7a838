// Devices and image helpers for the FAT volume's tests.
#include "platform/drives/fat_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos.h"

namespace kt::test {

using platform::dos_error::kMediaError;

int MemoryDevice::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return kMediaError;
  ++counts.reads;
  std::memcpy(data, bytes_.data() + offset, size);
  return 0;
}

int MemoryDevice::Write(std::uint64_t offset, const void* data, std::size_t size) {
  if (!writable_) return platform::dos_error::kWriteProtected;
  if (offset > bytes_.size() || size > bytes_.size() - offset) return kMediaError;
  ++counts.writes;
  std::memcpy(bytes_.data() + offset, data, size);
  return 0;
}

int MemoryDevice::WriteFresh(std::uint64_t offset, const void* data, std::size_t size) {
  int error = Write(offset, data, size);
  if (!error) --counts.writes, ++counts.freshWrites;
  return error;
}

FileDevice::FileDevice(const std::filesystem::path& file, bool writable) : writable_(writable) {
  fd_ = open(file.c_str(), writable ? O_RDWR : O_RDONLY);
  if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
  struct stat info {};
  fstat(fd_, &info);
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileDevice::~FileDevice() { close(fd_); }

int FileDevice::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > size_ || size > size_ - offset) return kMediaError;
  auto* to = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = pread(fd_, to, size, static_cast<off_t>(offset));
    if (got <= 0) return kMediaError;
    to += got, offset += static_cast<std::uint64_t>(got), size -= static_cast<std::size_t>(got);
  }
  return 0;
}

int FileDevice::Write(std::uint64_t offset, const void* data, std::size_t size) {
  if (!writable_) return platform::dos_error::kWriteProtected;
  if (offset > size_ || size > size_ - offset) return kMediaError;
  ++counts.writes;
  const auto* from = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = pwrite(fd_, from, size, static_cast<off_t>(offset));
    if (put <= 0) return kMediaError;
    from += put, offset += static_cast<std::uint64_t>(put), size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int FileDevice::WriteFresh(std::uint64_t offset, const void* data, std::size_t size) {
  int error = Write(offset, data, size);
  if (!error) --counts.writes, ++counts.freshWrites;
  return error;
}

int FileDevice::Commit() {
  ++counts.commits;
  return fsync(fd_) == 0 ? 0 : kMediaError;
}

std::string Shell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> chunk{};
  while (std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), got);
  int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

bool HaveTools(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    int status = 0;
    Shell("command -v " + tool + " || test -x /usr/sbin/" + tool, &status);
    if (status != 0) return false;
  }
  return true;
}

namespace {
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
const char* kSbin = "PATH=$PATH:/usr/sbin:/sbin ";
}  // namespace

void MakeImage(const std::filesystem::path& image, std::uint64_t kilobytes, const std::string& options) {
  std::filesystem::remove(image);
  int status = 0;
  std::string output = Shell(std::string(kSbin) + "mkfs.fat --invariant " + options + " -C " + Quoted(image) +
                                 " " + std::to_string(kilobytes),
                             &status);
  if (status != 0) throw std::runtime_error("mkfs.fat failed: " + output);
}

std::string FsckComplaints(const std::filesystem::path& image) {
  int status = 0;
  std::string output = Shell(std::string(kSbin) + "fsck.fat -n " + Quoted(image), &status);
  // A clean check prints its version line and the summary line only.
  std::istringstream lines(output);
  std::string line, complaints;
  while (std::getline(lines, line)) {
    if (line.starts_with("fsck.fat ") || line.find(" files, ") != std::string::npos) continue;
    complaints += line + "\n";
  }
  if (status != 0 && complaints.empty()) complaints = "fsck.fat exit status " + std::to_string(status);
  return complaints;
}

std::uint64_t MtoolsFreeBytes(const std::filesystem::path& image) {
  std::string output = Shell("MTOOLS_SKIP_CHECK=1 mdir -i " + Quoted(image) + " ::/");
  std::size_t at = output.rfind(" bytes free");
  if (at == std::string::npos) throw std::runtime_error("mdir: " + output);
  std::size_t start = output.rfind('\n', at);
  std::string digits;
  for (std::size_t i = start + 1; i < at; ++i)
    if (output[i] >= '0' && output[i] <= '9') digits += output[i];
  return std::stoull(digits);
}

std::string MtoolsRead(const std::filesystem::path& image, const std::string& path) {
  std::filesystem::path out = image.string() + ".mcopy-out";
  std::filesystem::remove(out);
  int status = 0;
  std::string output =
      Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + Quoted(image) + " '" + path + "' " + Quoted(out), &status);
  if (status != 0) throw std::runtime_error("mcopy " + path + ": " + output);
  std::vector<std::uint8_t> bytes = ReadBytes(out);
  std::filesystem::remove(out);
  return std::string(bytes.begin(), bytes.end());
}

std::string Pattern(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>(state);
  }
  return out;
}

std::string ReadWhole(platform::Volume& volume, const platform::VolumePath& directory,
                      const std::string& name, int& error, std::size_t step) {
  std::unique_ptr<platform::VolumeFile> file;
  if ((error = volume.OpenFile(directory, name, file))) return {};
  std::string out;
  std::vector<char> chunk(step);
  for (;;) {
    std::size_t got = 0;
    if ((error = file->ReadAt(out.size(), chunk.data(), chunk.size(), got))) return out;
    out.append(chunk.data(), got);
    if (got < chunk.size()) break;
  }
  if (out.size() != file->Size()) error = -1;
  return out;
}

int WriteWhole(platform::Volume& volume, const platform::VolumePath& directory, const std::string& name,
               const std::string& content, const platform::NewFileInfo& info, std::size_t step) {
  std::unique_ptr<platform::VolumeNewFile> file;
  if (int error = volume.CreateFile(directory, name, info, file)) return error;
  for (std::size_t at = 0; at < content.size(); at += step) {
    if (int error = file->Write(content.data() + at, std::min(step, content.size() - at))) {
      file->Abandon();
      return error;
    }
  }
  return file->Commit();
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kt::test
