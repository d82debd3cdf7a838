// Files that are no floppy image as they are; see not_floppy_images.h.
#include "platform/drives/floppy_formats/not_floppy_images.h"

#include <cstring>
#include <string_view>

#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

// A head shorter than the signature is no match, and the size test keeps memcmp within it.
bool Starts(ImageHead head, std::string_view signature) {
  return head.size() >= signature.size() && std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

// The caller must know that at + 3 is inside the head. Each byte is widened before its shift, so
// the top one cannot overflow an int.
std::uint32_t Le32(ImageHead head, std::size_t at) {
  return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8 | std::uint32_t{head[at + 2]} << 16 |
         std::uint32_t{head[at + 3]} << 24;
}

// What a compressed file unpacks to: its name without the tool's
// extension, else with ".img" added.
std::string Unpacked(const std::string& path, std::string_view extension) {
  // Strictly longer, so that a name is left: a file called just ".gz" becomes ".gz.img".
  if (path.size() > extension.size()) {
    std::string tail = path.substr(path.size() - extension.size());
    // Only the copied tail is lowered: "DISK.IMG.GZ" matches ".gz" and gives "DISK.IMG", its own
    // case kept.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == extension) return path.substr(0, path.size() - extension.size());
  }
  return path + ".img";
}

std::string Compressed(const std::string& path, const char* kind, const char* tool,
                       std::string_view extension) {
  const std::string image = Unpacked(path, extension);
  // With -dc the tool writes to standard output and leaves the packed file in place. The names
  // inside the command go through ShellWord; those in the prose stay as given.
  return path + " is a " + kind + "-compressed file, not a floppy image; unpack it first: " + tool + " -dc " +
         ShellWord(path) + " > " + ShellWord(image) + ", and give " + image;
}

}  // namespace

using namespace std::string_view_literals;

bool IsGzipFile(ImageHead head) { return Starts(head, "\x1F\x8B"sv); }
bool IsXzFile(ImageHead head) {
  // The literal is split because a hex escape takes every hex digit after it, and would swallow
  // the 7. The sv suffix counts the closing NUL, making six bytes to compare.
  return Starts(head,
                "\xFD"
                "7zXZ\0"sv);
}
bool IsBzip2File(ImageHead head) {
  return Starts(head, "BZh"sv) && head.size() > 3 && head[3] >= '1' && head[3] <= '9';
}
bool IsZstandardFile(ImageHead head) { return Starts(head, "\x28\xB5\x2F\xFD"sv); }
bool StartsAsVhd(ImageHead head) { return Starts(head, "conectix"sv); }

bool IsPartitionedDisk(ImageHead head) {
  // A FAT boot sector can end in 55 AA too, so the signature alone does not settle it.
  if (head.size() < 512 || head[510] != 0x55 || head[511] != 0xAA) return false;
  // A FAT boot sector's parameter block: bytes per sector a power of two
  // from 128 up, a cluster of a power of two sectors, one or two FATs.
  const unsigned sectorBytes = head[11] | head[12] << 8;
  const unsigned cluster = head[13];
  // A 1.44 MB floppy has 512-byte sectors (512 & 511 is 0), one sector a cluster and two FATs, so
  // it counts as a block and is refused below, before its boot code could be taken for partition
  // entries.
  const bool block = sectorBytes >= 128 && sectorBytes <= 4096 && (sectorBytes & (sectorBytes - 1)) == 0 &&
                     cluster != 0 && (cluster & (cluster - 1)) == 0 && (head[16] == 1 || head[16] == 2);
  if (block) return false;
  bool any = false;
  // Four 16-byte entries, at 446, 462, 478 and 494, end where the signature begins. The last read,
  // Le32 at 494 + 12, stops at byte 509.
  for (std::size_t at = 446; at < 510; at += 16) {
    const std::uint8_t status = head[at];
    const std::uint8_t type = head[at + 4];
    if (type == 0) continue;
    // A used entry needs a status of 0x00 or 0x80, a nonzero first sector and a nonzero length;
    // one that fails rejects the whole table.
    if ((status != 0x00 && status != 0x80) || Le32(head, at + 8) == 0 || Le32(head, at + 12) == 0)
      return false;
    any = true;
  }
  // A table with all four entries empty is not taken for a hard disk.
  return any;
}

std::string GzipRefusal(const std::string& path) { return Compressed(path, "gzip", "gzip", ".gz"); }
std::string XzRefusal(const std::string& path) { return Compressed(path, "xz", "xz", ".xz"); }
std::string Bzip2Refusal(const std::string& path) { return Compressed(path, "bzip2", "bzip2", ".bz2"); }
std::string ZstandardRefusal(const std::string& path) {
  return Compressed(path, "Zstandard", "zstd", ".zst");
}

std::string VhdRefusal(const std::string& path) {
  return path +
         " is a VHD hard-disk image, not a floppy image; give it as a hard disk: --hdd C=" + ShellWord(path);
}

std::string HardDiskRefusal(const std::string& path) {
  return path + " is a partitioned hard-disk image, not a floppy image; give it as a hard disk: --hdd C=" +
         ShellWord(path);
}

}  // namespace kt::platform
