// Where an expanded archive's members go, beneath one directory of the PC.
#include "platform/dos/member_writer.h"

#include "platform/dos.h"
#include "platform/dos/dos_name.h"

namespace kt::platform {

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
  DosPath level = base_;
  for (std::size_t k = base_.components.size(); k < directory.components.size(); ++k) {
    level.components.push_back(directory.components[k]);
    UniqueFd existing;
    if (files_.OpenDirectory(level, existing) == 0) continue;
    if (int error = files_.MakeDirectory(level)) return error;
  }
  return 0;
}

int MemberWriter::MakeDirectory(std::string_view relativePath) {
  DosPath directory;
  if (int error = Beneath(relativePath, directory)) return error;
  return MakeLevels(directory);
}

int MemberWriter::BeginFile(std::string_view relativePath) {
  DosPath file;
  if (int error = Beneath(relativePath, file)) return error;
  if (int error = MakeLevels(file.Parent())) return error;
  return files_.BeginWrite(file, writer_);
}

}  // namespace kt::platform
