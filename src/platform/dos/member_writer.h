// Where an expanded archive's members go: beneath one directory of the PC,
// under DOS names, each file written aside and put in place whole.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/archives/archive_expander.h"
#include "platform/dos/dos_files.h"

namespace kt::platform {

class MemberWriter : public MemberSink {
 public:
  MemberWriter(DosFiles& files, DosPath base) : files_(files), base_(std::move(base)) {}

  int MakeDirectory(std::string_view relativePath) override;
  int BeginFile(std::string_view relativePath, const MemberInfo& member) override;
  int Write(const void* data, std::size_t size) override { return writer_.Write(data, size); }
  int Commit() override { return writer_.Commit(); }
  void Abandon() override { writer_.Abandon(); }

 private:
  // The path beneath base_, or 0 when a component is no DOS name.
  int Beneath(std::string_view relativePath, DosPath& out) const;
  int MakeLevels(const DosPath& directory);

  DosFiles& files_;
  DosPath base_;
  FileWriter writer_;
};

// An archive read from a file on a PC drive, through a few cached blocks:
// archive readers ask for many small pieces (headers, names), mostly near
// the last ones.
class VolumeFileSource : public ArchiveSource {
 public:
  explicit VolumeFileSource(VolumeFile& file) : file_(file) {}
  std::uint64_t Size() const override { return file_.Size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override;
  // Where the latest read ended: how far into the archive its reader is.
  std::uint64_t LastReadEnd() const { return lastReadEnd_; }

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  struct Block {
    std::uint64_t start = UINT64_MAX;
    std::size_t length = 0;
    std::vector<char> bytes;
    unsigned used = 0;
  };
  VolumeFile& file_;
  mutable Block blocks_[4];
  mutable unsigned clock_ = 0;
  mutable std::uint64_t lastReadEnd_ = 0;
};

}  // namespace kt::platform
