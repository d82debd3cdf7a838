// The built-in drive and the interpreter's file on it.
#include "platform/drives/built_in_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace kt::platform {
namespace {

constexpr const char* kInterpreterName = "COMMAND.COM";

// A genuine little .COM program: prints its line through DOS and returns.
std::string InterpreterImage() {
  std::string code = "\xB4\x09\xBA\x08\x01\xCD\x21\xC3";  // mov ah,9; mov dx,108h; int 21h; ret
  return code + "Built-in command interpreter of this PC\r\n$";
}

class MemoryFile : public VolumeFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) override {
    got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(size, bytes_.size() - offset);
    if (got > 0) std::memcpy(data, bytes_.data() + offset, got);
    return 0;
  }

 private:
  const std::string& bytes_;
};

}  // namespace

BuiltInVolume::BuiltInVolume() : interpreter_(InterpreterImage()) {}

int BuiltInVolume::List(const VolumePath& directory, std::vector<VolumeEntry>& out) {
  out.clear();
  if (!directory.empty()) return dos_error::kPathNotFound;
  VolumeEntry entry;
  Find(directory, kInterpreterName, entry);
  out.push_back(entry);
  return 0;
}

int BuiltInVolume::Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) {
  if (!directory.empty()) return dos_error::kPathNotFound;
  if (name != kInterpreterName) return dos_error::kNoMatch;
  out = VolumeEntry{};
  out.dosName = kInterpreterName;
  out.size = interpreter_.size();
  out.attributes = dos_attribute::kReadOnly;
  out.stamp = {(10 << 9) | (1 << 5) | 1, 0};
  out.volumeId = 0;
  out.fileId = 1;
  out.hostMode = 0444;
  return 0;
}

int BuiltInVolume::OpenFile(const VolumePath& directory, std::string_view name,
                            std::unique_ptr<VolumeFile>& out) {
  VolumeEntry entry;
  if (int error = Find(directory, name, entry)) return error;
  out = std::make_unique<MemoryFile>(interpreter_);
  return 0;
}

int BuiltInVolume::CreateFile(const VolumePath&, std::string_view, const NewFileInfo&,
                              std::unique_ptr<VolumeNewFile>&) {
  return dos_error::kWriteProtected;
}

int BuiltInVolume::MakeDirectory(const VolumePath&, std::string_view) { return dos_error::kWriteProtected; }

int BuiltInVolume::RemoveFile(const VolumePath& directory, std::string_view name) {
  VolumeEntry entry;
  if (int error = Find(directory, name, entry)) return error;
  return dos_error::kWriteProtected;
}

std::string BuiltInVolume::Describe(const VolumePath&) { return "(built-in drive)"; }

}  // namespace kt::platform
