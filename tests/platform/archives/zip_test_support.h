// Helpers of the ZIP tests: archive sources over a host file or memory,
// whole-member reads, and the tools that write real ZIP files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archives/archive_format.h"
#include "platform/archives/decoder.h"
#include "support/shared_samples.h"

namespace kt::test::zip {

using Bytes = std::vector<std::uint8_t>;

class MemorySource : public platform::ArchiveSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override {
    got = 0;
    if (offset >= bytes_.size()) return 0;
    got = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), got, static_cast<std::uint8_t*>(data));
    return 0;
  }

 private:
  Bytes bytes_;
};

// Reads through the host file at each call, as the DOS side will.
class FileSource : public platform::ArchiveSource {
 public:
  explicit FileSource(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_) {
      std::fseek(file_, 0, SEEK_END);
      size_ = static_cast<std::uint64_t>(std::ftell(file_));
    }
  }
  ~FileSource() override {
    if (file_) std::fclose(file_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool ok() const { return file_ != nullptr; }
  std::uint64_t Size() const override { return size_; }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override {
    got = 0;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 30;
    got = std::fread(data, 1, size, file_);
    return std::ferror(file_) ? 30 : 0;
  }

 private:
  std::FILE* file_;
  std::uint64_t size_ = 0;
};

// A ByteInput over memory that hands out at most chunk bytes a call.
class MemoryInput : public platform::ByteInput {
 public:
  explicit MemoryInput(const Bytes& bytes, std::size_t chunk = 1 << 20) : bytes_(bytes), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t n = std::min({size, chunk_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  const Bytes& bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Deterministic bytes that compress a little, like text.
inline Bytes TextLike(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"ledger ", "invoice ", "total ", "account ", "kestrel ",  "tally\r\n",
                                "book ",   "1989 ",    "paid ",  "due ",     "customer ", "item "};
  Bytes out;
  out.reserve(size);
  std::uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    for (const char* c = words[(x >> 16) % 12]; *c && out.size() < size; ++c)
      out.push_back(static_cast<std::uint8_t>(*c));
  }
  return out;
}

inline Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& under) {
    std::string pattern = (under / "kt-zip-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// All of a member's data through ReadData in chunks; the last status.
inline platform::ReadStatus ReadMember(platform::ArchiveFormatReader& reader, Bytes& out,
                                       std::size_t chunk = 7000) {
  out.clear();
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    std::size_t got = 0;
    platform::ReadStatus status = reader.ReadData(buffer.data(), buffer.size(), got);
    if (status != platform::ReadStatus::kOk) return status;
    if (got == 0) return status;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

// All of a decoder's output; the last status.
inline platform::ReadStatus Drain(platform::Decoder& decoder, Bytes& out, std::size_t chunk = 5000) {
  out.clear();
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    std::size_t got = 0;
    platform::ReadStatus status = decoder.Produce(buffer.data(), buffer.size(), got);
    if (status != platform::ReadStatus::kOk || got == 0) return status;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

// Writes bits lowest first, as the ZIP methods read them.
class LsbBitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int k = 0; k < bits; ++k) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> k) & 1) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1 << (count_ % 8));
      ++count_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t count_ = 0;
};

// The compressed data of a ZIP's first member, from its local header.
inline Bytes FirstMemberData(const Bytes& zip) {
  auto le16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
  std::size_t packed = le16(18) | le16(20) << 16;
  std::size_t data = 30 + le16(26) + le16(28);
  return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(data),
               zip.begin() + static_cast<std::ptrdiff_t>(data + packed));
}

inline std::filesystem::path LegacyFixtures() { return SharedSamples() / "fixtures" / "zip-legacy"; }

}  // namespace kt::test::zip
