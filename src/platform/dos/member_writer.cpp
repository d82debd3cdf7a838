// Where an expanded archive's members go, beneath one directory of the PC.
#include "platform/dos/member_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

// Turns an archive member's relative path into a DOS path below base_, makes the directories it
// needs and hands the file to writer_, which takes its data until it is committed or abandoned.
// Results are 0 or an error code, and a failing step ends the call before the file is begun. The
// second half serves archive reads from a small set of cached 64 KB blocks.
constexpr std::uint8_t kStoredAttributes =
    dos_attribute::kReadOnly | dos_attribute::kHidden | dos_attribute::kSystem;

}  // namespace

// Members name only plain DOS names: nothing can climb out of base_.
int MemberWriter::Beneath(std::string_view relativePath, DosPath& out) const {
  out = base_;
  while (!relativePath.empty()) {
    auto cut = relativePath.find('\\');
    std::string_view part = relativePath.substr(0, cut);
    auto name = ToDosName(part);
    if (!name) return dos_error::kAccessDenied;
    out.components.push_back(*name);
    relativePath = cut == std::string_view::npos ? std::string_view{} : relativePath.substr(cut + 1);
  }
  return out.components.size() > base_.components.size() ? 0 : dos_error::kAccessDenied;
}

// Makes each level below base_ that is not there yet.
int MemberWriter::MakeLevels(const DosPath& directory) {
  if (DirectoryPathTooLong(directory)) return kPathTooLong;
  DosPath level = base_;
  // Parents come first, since each level is made inside the one before. A failure part way leaves
  // the levels already made.
  for (std::size_t k = base_.components.size(); k < directory.components.size(); ++k) {
    level.components.push_back(directory.components[k]);
    if (files_.DirectoryExists(level) == 0) continue;
    if (int error = files_.MakeDirectory(level)) return error;
  }
  return 0;
}

int MemberWriter::MakeDirectory(std::string_view relativePath) {
  DosPath directory;
  if (int error = Beneath(relativePath, directory)) return error;
  return MakeLevels(directory);
}

int MemberWriter::BeginFile(std::string_view relativePath, const MemberInfo& member) {
  DosPath file;
  if (int error = Beneath(relativePath, file)) return error;
  if (FilePathTooLong(file)) return kPathTooLong;
  if (int error = MakeLevels(file.Parent())) return error;
  NewFileInfo info;
  info.stamp = {member.dosDate, member.dosTime};
  // Only read-only, hidden and system pass through; other bits of the member's attributes are
  // dropped.
  info.attributes = member.attributes & kStoredAttributes;
  return files_.BeginWrite(file, info, writer_);
}

int VolumeFileSource::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const {
  std::uint64_t start = offset / kBlockBytes * kBlockBytes;
  // Large reads, and those crossing a block's end, bypass the cache: 1000 bytes at 65000 would end
  // at 66000, past 65536.
  if (size > kBlockBytes / 2 || offset + size > start + kBlockBytes) {
    int error = file_.ReadAt(offset, data, size, got);
    if (error == 0) lastReadEnd_ = offset + got;
    return error;
  }
  Block* block = nullptr;
  for (Block& candidate : blocks_)
    if (candidate.start == start) block = &candidate;
  if (!block) {
    block = &blocks_[0];
    for (Block& candidate : blocks_)
      if (candidate.used < block->used) block = &candidate;
    block->bytes.resize(kBlockBytes);
    // No block starts at UINT64_MAX, so if the read fails the overwritten buffer can't be matched
    // later under its old start.
    block->start = UINT64_MAX;
    if (int error = file_.ReadAt(start, block->bytes.data(), kBlockBytes, block->length)) return error;
    block->start = start;
  }
  block->used = ++clock_;
  std::size_t at = static_cast<std::size_t>(offset - start);
  // A block may be short: with 4464 bytes held, 100 asked for at 4454 give 10, and a start at or
  // past 4464 gives 0 without an error.
  got = at >= block->length ? 0 : std::min(size, block->length - at);
  if (got > 0) std::memcpy(data, block->bytes.data() + at, got);
  lastReadEnd_ = offset + got;
  return 0;
}

}  // namespace kt::platform
