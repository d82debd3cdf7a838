// A 1.44 MB FAT12 floppy: boot sector, two FATs, the root directory, then
// each file in consecutive clusters.
#include "floppy_image.h"

#include <cstdint>
#include <cstring>

namespace kt::tools {
namespace {

// Builds the whole disk as one string in memory and sets little-endian fields in it at fixed
// offsets; whatever is not written stays zero, which marks free clusters and unused directory
// slots. FloppyImage checks the label and the number of files, writes the boot sector, the two
// reserved FAT entries and the label's directory entry, then goes through the files once: link the
// cluster chain, copy the content, fill the next slot. A refusal throws, so a half-built image is
// not returned.
constexpr std::size_t kSector = 512;
constexpr std::size_t kSectors = 2880;  // 80 cylinders, 2 heads, 18 sectors
constexpr std::size_t kFatSectors = 9;
constexpr std::size_t kRootEntries = 224;
constexpr std::size_t kRootStart = 1 + 2 * kFatSectors;
constexpr std::size_t kDataStart = kRootStart + kRootEntries * 32 / kSector;
// 2880 - 33 = 2847 clusters, numbered 2 to 2848 since FAT numbering starts at 2; cluster n lies in
// sector kDataStart + n - 2.
constexpr std::size_t kClusters = kSectors - kDataStart;  // one sector each
constexpr std::uint8_t kMedia = 0xF0;
// 1994-03-15 10:00, the date the set's archives give their members.
constexpr unsigned kDosDate = (1994 - 1980) << 9 | 3 << 5 | 15;
constexpr unsigned kDosTime = 10 << 11;

void Put16(std::string& image, std::size_t at, unsigned value) {
  image[at] = static_cast<char>(value & 0xFF);
  image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& image, std::size_t at, std::uint32_t value) {
  Put16(image, at, value & 0xFFFF);
  Put16(image, at + 2, value >> 16);
}

// The 11 bytes of a directory entry's name: base and extension space-padded.
std::string EntryName(const std::string& name) {
  auto dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  // The slash that ends a folder member's name fails here, so only files of the root get through.
  if (base.empty() || base.size() > 8 || extension.size() > 3 || name.find('/') != std::string::npos)
    throw FloppyError(name + ": only root files with 8.3 names go on a floppy image");
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

// Needs label already padded to 11 bytes, since the copy to offset 43 reads exactly that many.
void WriteBootSector(std::string& image, const std::string& label, std::uint32_t serial) {
  const unsigned char jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(&image[0], jump, sizeof jump);
  std::memcpy(&image[3], "KTIMAGE ", 8);
  Put16(image, 11, kSector);
  image[13] = 1;        // sectors per cluster
  Put16(image, 14, 1);  // reserved: the boot sector
  image[16] = 2;
  Put16(image, 17, kRootEntries);
  Put16(image, 19, kSectors);
  // Must agree with the low byte of FAT entry 0, which FloppyImage sets from the same constant.
  image[21] = static_cast<char>(kMedia);
  Put16(image, 22, kFatSectors);
  Put16(image, 24, 18);  // sectors per track
  Put16(image, 26, 2);   // heads
  image[38] = 0x29;      // the extended fields follow
  Put32(image, 39, serial);
  std::memcpy(&image[43], label.data(), 11);
  std::memcpy(&image[54], "FAT12   ", 8);
  // Not a system disk: the BIOS is asked for the next boot device.
  const unsigned char code[] = {0xCD, 0x18, 0xEB, 0xFE};
  std::memcpy(&image[62], code, sizeof code);
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
}

// Two 12-bit entries share three bytes, so the neighbour's half of the middle byte is kept. Entry
// 2 set to 3 and entry 3 to 0xFFF leave 03 F0 FF at bytes 3 to 5 of each FAT.
void SetFatEntry(std::string& image, std::size_t cluster, std::size_t value) {
  for (std::size_t copy = 0; copy < 2; ++copy) {
    std::size_t at = (1 + copy * kFatSectors) * kSector + cluster * 3 / 2;
    auto* bytes = reinterpret_cast<unsigned char*>(&image[at]);
    if (cluster % 2 == 0) {
      bytes[0] = static_cast<unsigned char>(value & 0xFF);
      bytes[1] = static_cast<unsigned char>((bytes[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
      bytes[0] = static_cast<unsigned char>((bytes[0] & 0x0F) | ((value & 0x0F) << 4));
      bytes[1] = static_cast<unsigned char>((value >> 4) & 0xFF);
    }
  }
}

void WriteEntry(std::string& image, std::size_t slot, const std::string& name11, std::uint8_t attributes,
                std::size_t firstCluster, std::size_t size) {
  std::size_t at = kRootStart * kSector + slot * 32;
  std::memcpy(&image[at], name11.data(), 11);
  image[at + 11] = static_cast<char>(attributes);
  // Created and last read then too, as DOSBox shows the creation date.
  Put16(image, at + 14, kDosTime);
  Put16(image, at + 16, kDosDate);
  Put16(image, at + 18, kDosDate);
  Put16(image, at + 22, kDosTime);
  Put16(image, at + 24, kDosDate);
  Put16(image, at + 26, static_cast<unsigned>(firstCluster));
  Put32(image, at + 28, static_cast<std::uint32_t>(size));
}

}  // namespace

std::string FloppyImage(const std::vector<Member>& files, const std::string& label) {
  if (label.empty() || label.size() > 11) throw FloppyError("a volume label has 1 to 11 characters");
  // The volume label takes slot 0, which leaves room for 223 files.
  if (files.size() + 1 > kRootEntries) throw FloppyError("more files than a floppy's root directory holds");
  std::string padded = label;
  padded.resize(11, ' ');
  std::uint32_t serial = 0x19940315;
  for (char c : padded) serial = serial * 31 + static_cast<unsigned char>(c);

  std::string image(kSectors * kSector, '\0');
  WriteBootSector(image, padded, serial);
  SetFatEntry(image, 0, 0xF00 | kMedia);
  SetFatEntry(image, 1, 0xFFF);
  WriteEntry(image, 0, padded, 0x08, 0, 0);

  std::size_t next = 2;  // the next free cluster
  for (std::size_t k = 0; k < files.size(); ++k) {
    const Member& file = files[k];
    std::string name11 = EntryName(file.name);
    // A first file of 1000 bytes takes (1000 + 511) / 512 = 2 clusters: entry 2 points to 3, entry
    // 3 ends the chain, and the data fills sectors 33 and 34.
    std::size_t clusters = (file.content.size() + kSector - 1) / kSector;
    if (next - 2 + clusters > kClusters) throw FloppyError(file.name + " does not fit on a 1.44 MB disk");
    // An empty file owns no cluster, which its entry shows as first cluster 0.
    std::size_t first = clusters == 0 ? 0 : next;
    for (std::size_t c = 0; c < clusters; ++c)
      SetFatEntry(image, next + c, c + 1 == clusters ? 0xFFF : next + c + 1);
    // On a full disk an empty file still gets here, with an index equal to image.size();
    // std::string allows that, and nothing is copied.
    std::memcpy(&image[(kDataStart + next - 2) * kSector], file.content.data(), file.content.size());
    next += clusters;
    WriteEntry(image, k + 1, name11, 0x20, first,
               file.content.size());  // archive bit, as DOS leaves a new file
  }
  return image;
}

}  // namespace kt::tools
