// Where an expanded archive's members go, beneath one directory of the PC.
#include "platform/dos/member_writer.h"

#include "platform/dos.h"
#include "platform/drives/dos_name.h"

namespace kt::platform {
namespace {

constexpr std::uint8_t kStoredAttributes =
    dos_attribute::kReadOnly | dos_attribute::kHidden | dos_attribute::kSystem;

std::size_t DirectoryTextLength(const DosPath& directory) { return directory.ToString().size() - 2; }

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
  if (DirectoryTextLength(directory) > kLongestDirectoryPath) return kPathTooLong;
  DosPath level = base_;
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
  if (file.ToString().size() > kLongestFilePath) return kPathTooLong;
  if (int error = MakeLevels(file.Parent())) return error;
  NewFileInfo info;
  info.stamp = {member.dosDate, member.dosTime};
  info.attributes = member.attributes & kStoredAttributes;
  return files_.BeginWrite(file, info, writer_);
}

}  // namespace kt::platform
