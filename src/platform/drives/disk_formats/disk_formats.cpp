// The table of hard-disk image formats. A new format is its driver's own
// files plus one row here; the file's content decides, never its name.
#include "platform/drives/disk_formats/disk_formats.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/drives/disk_formats/vhd_disk.h"
#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

// Tells a hard-disk image's format by asking the rows of a table in turn whether the file's
// content is theirs. A row's open function makes the disk; for a row where it is null,
// RefusedFormatProblem words the message with the qemu-img commands. In the signature probes, a
// file that is too short or cannot be read simply does not match.
bool Has(BlockDevice& file, std::uint64_t offset, const char* signature, std::size_t size) {
  if (offset > file.Size() || size > file.Size() - offset) return false;
  // Bounds the signature's size, which is not checked: the longest in the table has 21 bytes.
  char bytes[32];
  return file.Read(offset, bytes, size) == 0 && std::memcmp(bytes, signature, size) == 0;
}

constexpr std::array<DiskFormat, 4> kFormats{{
    {"VHD", IsVhdFile,
     [](std::unique_ptr<BlockDevice> file, std::string& why) { return OpenVhdDisk(std::move(file), why); }},
    {"qcow2", [](BlockDevice& file) { return Has(file, 0, "QFI\xFB", 4); }, nullptr},
    {"VMDK",
     [](BlockDevice& file) {
       return Has(file, 0, "KDMV", 4) || Has(file, 0, "COWD", 4) || Has(file, 0, "# Disk DescriptorFile", 21);
     },
     nullptr},
    {"VDI", [](BlockDevice& file) { return Has(file, 0x40, "\x7F\x10\xDA\xBE", 4); }, nullptr},
}};

}  // namespace

// The first row that claims the file wins. The pointer leads into the static table, so it stays
// valid and is not to be freed.
const DiskFormat* DiskFormatOf(BlockDevice& file) {
  for (const DiskFormat& format : kFormats)
    if (format.probe(file)) return &format;
  return nullptr;
}

std::string RefusedFormatProblem(const std::string& path, std::string_view format) {
  std::string name(format);  // qemu-img's name of the format
  // "VMDK" becomes "vmdk" for the command, while the text around it keeps the table's spelling.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string image = ShellWord(path);
  const std::string raw = ShellWord(path + ".raw");
  return path + " is a " + std::string(format) +
         " image, not a raw one; make a raw copy to use: qemu-img convert -O raw " + image + " " + raw +
         " (after installing into it, qemu-img convert -f raw -O " + name + " " + raw + " " + image +
         " makes the " + std::string(format) + " image again)";
}

}  // namespace kt::platform
