// Container signatures; see image_formats.h.
#include "platform/drives/disk_formats/image_formats.h"

#include <cstdint>
#include <cstring>

namespace kt::platform {

namespace {

// Recognises qcow2, VMDK and VDI images by signature bytes at fixed offsets and words the refusal
// for them. A file too short for a signature, or one whose read fails, counts as not matching.
bool Has(BlockDevice& file, std::uint64_t offset, const char* signature, std::size_t size) {
  if (offset > file.Size() || size > file.Size() - offset) return false;
  // A signature must fit in these 32 bytes; the longest used below has 21.
  char bytes[32];
  return file.Read(offset, bytes, size) == 0 && std::memcmp(bytes, signature, size) == 0;
}

}  // namespace

std::optional<std::string> ContainerFormat(BlockDevice& file) {
  if (Has(file, 0, "QFI\xFB", 4)) return "qcow2";
  // Any one of the three signatures is enough.
  if (Has(file, 0, "KDMV", 4) || Has(file, 0, "COWD", 4) || Has(file, 0, "# Disk DescriptorFile", 21))
    return "VMDK";
  if (Has(file, 0x40, "\x7F\x10\xDA\xBE", 4)) return "VDI";
  return std::nullopt;
}

std::string ContainerProblem(const std::string& path, const std::string& format) {
  return path + " is a " + format +
         " image, not a raw one; make a raw copy to use: qemu-img convert -O raw " + path + " " + path +
         ".raw";
}

}  // namespace kt::platform
