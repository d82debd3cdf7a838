// Finding the DOS partitions of a hard-disk image: MBR partitions,
// whole-image file systems, and the messages for everything refused.
#include "platform/drives/partitions/partition_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives/block/image_file.h"
#include "support/test_support.h"

namespace {

using kt::platform::FindDosPartitions;
using kt::platform::ReadPrimaryTable;
using Sector = std::vector<std::uint8_t>;

// Builds 512-byte disk sectors in memory and checks which DOS partitions are found in them, or
// which message explains a refusal. Mbr writes a partition table and BootSector a FAT file
// system's first sector, both through the little-endian Put helpers; tests then spoil single bytes
// where needed. Most checks hand the sector straight to ReadPrimaryTable with an invented file
// size, so no file is needed. The last test goes through FindDosPartitions instead, with a file
// descriptor on images that real tools laid out.
void Put16(Sector& s, std::size_t at, unsigned v) {
  s[at] = static_cast<std::uint8_t>(v);
  s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Sector& s, std::size_t at, std::uint32_t v) {
  // Low byte first: 2048 (0x800) is stored as 00 08 00 00.
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// One used slot of the table. Start and count are in sectors of 512 bytes, so the expected byte
// offsets below are start * 512.
struct Entry {
  std::uint8_t type;
  std::uint32_t start;
  std::uint32_t count;
};

// Takes at most four entries, since a fifth would run into the signature and past the sector. The
// cylinder/head/sector fields stay zero, so only the 32-bit start and count describe a partition.
Sector Mbr(std::vector<Entry> entries) {
  Sector s(512, 0);
  s[0] = 0xFA;  // MBR code starts with cli, not a jump
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Slots are 16 bytes from 446: the fourth begins at 494 and ends at 510, just where the
    // signature starts.
    std::size_t at = 446 + 16 * k;
    // Marks the first slot active and the others inactive.
    s[at] = k == 0 ? 0x80 : 0x00;
    s[at + 4] = entries[k].type;
    Put32(s, at + 8, entries[k].start);
    Put32(s, at + 12, entries[k].count);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// A FAT12/16 boot sector of a 1.44 MB floppy, or FAT32 with fat32 set.
Sector BootSector(bool fat32 = false) {
  Sector s(512, 0);
  s[0] = 0xEB;
  s[1] = 0x3C;
  s[2] = 0x90;
  Put16(s, 11, 512);
  s[13] = 1;
  Put16(s, 14, 1);
  s[16] = 2;
  // FAT32 is told apart by zeros here and in the 16-bit FAT size at 22; its real FAT size is the
  // 32-bit field at 36.
  Put16(s, 17, fat32 ? 0 : 224);
  // 2880 sectors are 1,474,560 bytes, less than kFile. The superfloppy cases still expect a length
  // of kFile: the whole image counts, not this field.
  Put16(s, 19, 2880);
  s[21] = 0xF0;
  Put16(s, 22, fat32 ? 0 : 9);
  if (fat32) Put32(s, 36, 23);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// 4096 sectors, so the last valid sector is 4095 and a partition may end at 4096 at most.
constexpr std::uint64_t kFile = 4096 * 512;

// Number 0 stands for an image without a table, where the file system starts at offset 0.
// Otherwise the number is the table slot counted from 1, so a Linux or empty slot before the DOS
// partition still counts.
TEST(PartitionTable, FindsTheDosPartitionOrTheWholeImage) {
  Sector grub = Mbr({{0x06, 2048, 2000}});
  // Only the jump is set; the fields a FAT boot sector would have from byte 11 on stay zero. A
  // jump alone must not turn a partitioned disk into a superfloppy.
  grub[0] = 0xEB;  // some boot loaders' MBR code starts with a jump too
  grub[1] = 0x63;
  grub[2] = 0x90;
  struct Case {
    const char* what;
    Sector sector;
    std::uint64_t offset, length;
    int number;
  } cases[] = {
      {"FAT16 in partition 1", Mbr({{0x06, 63, 4000}}), 63 * 512, 4000 * 512, 1},
      {"FAT12", Mbr({{0x01, 63, 100}}), 63 * 512, 100 * 512, 1},
      {"FAT16 LBA behind Linux", Mbr({{0x83, 63, 1000}, {0x0E, 1063, 3033}}), 1063 * 512, 3033 * 512, 2},
      {"small FAT16 behind an extended one", Mbr({{0x05, 63, 100}, {0x00, 0, 0}, {0x04, 200, 50}}), 200 * 512,
       50 * 512, 3},
      {"ends exactly at the end of the file", Mbr({{0x06, 96, 4000}}), 96 * 512, 4000 * 512, 1},
      {"MBR code with a jump", grub, 2048 * 512, 2000 * 512, 1},
      {"superfloppy", BootSector(), 0, kFile, 0},
      {"FAT32 superfloppy", BootSector(true), 0, kFile, 0},
      {"FAT32 LBA", Mbr({{0x0C, 2048, 2000}}), 2048 * 512, 2000 * 512, 1},
  };
  for (const auto& c : cases) {
    std::string problem;
    auto table = ReadPrimaryTable(c.sector, kFile, "disk.img", problem);
    // Asserted, not just expected, because the lines below dereference the table and its first
    // element.
    ASSERT_TRUE(table) << c.what << ": " << problem;
    ASSERT_EQ(table->dos.size(), 1u) << c.what;
    const auto* found = &table->dos.front();
    EXPECT_EQ(found->offset, c.offset) << c.what;
    EXPECT_EQ(found->length, c.length) << c.what;
    EXPECT_EQ(found->number, c.number) << c.what;
  }
}

// Slots 1 (Linux) and 3 (extended) are left out, yet the two kept partitions are numbered 2 and 4
// by slot, not 1 and 2 by their place in the list. Slot 2 ends at 200 + 1000 = 1200, where slot 3
// starts: touching is not overlapping.
TEST(PartitionTable, KeepsEveryPrimaryDosPartitionInTableOrder) {
  std::string problem;
  auto table =
      ReadPrimaryTable(Mbr({{0x83, 63, 100}, {0x06, 200, 1000}, {0x05, 1200, 100}, {0x01, 1300, 50}}), kFile,
                       "disk.img", problem);
  ASSERT_TRUE(table) << problem;
  ASSERT_EQ(table->dos.size(), 2u);
  EXPECT_EQ(table->dos[0].number, 2);
  EXPECT_EQ(table->dos[0].offset, 200u * 512);
  EXPECT_EQ(table->dos[1].number, 4);
  EXPECT_EQ(table->dos[1].type, 0x01);
}

// Each message is compared in full, so a change of wording has to be made here too. Some of the
// numbers: 63 + 4096 = 4159 is past the 4096 sectors of the file, 63 + 1000 = 1063 runs into a
// partition starting at 1000, and 511 bytes is one short of a sector, which is refused although
// the sector passed in is valid.
TEST(PartitionTable, RefusesWithWhatWasFound) {
  Sector badStatus = Mbr({{0x06, 63, 100}});
  badStatus[446] = 0x12;
  Sector badBpb = BootSector();
  Put16(badBpb, 11, 300);  // no sane sector size, and no 55AA table either
  // BootSector ends in 55 AA and its slots are zero, which would look like the empty table of the
  // Mbr({}) case. A status byte that is neither 00 nor 80 rules that reading out.
  badBpb[446] = 0x33;
  struct Case {
    Sector sector;
    std::uint64_t fileSize;
    const char* problem;
  } cases[] = {
      {Mbr({{0x07, 63, 100}, {0x83, 200, 100}}), kFile,
       "disk.img: partition 1 is NTFS or exFAT (type 07), partition 2 is Linux (type 83); only FAT12, "
       "FAT16 and FAT32 are supported"},
      {Mbr({{0xEE, 1, 4095}}), kFile,
       "disk.img: partition 1 is a GPT disk (type EE); only FAT12, FAT16 and FAT32 are supported"},
      {Mbr({}), kFile, "disk.img: the partition table is empty"},
      {Mbr({{0x06, 63, 4096}}), kFile,
       "disk.img: partition 1 (FAT16, type 06) ends at sector 4159, beyond the end of the file (4096 "
       "sectors): "
       "is the image cut short?"},
      {Mbr({{0x06, 0, 100}}), kFile,
       "disk.img: partition 1 (FAT16, type 06) is damaged: it starts at sector 0 and has 100 sectors"},
      {Mbr({{0x06, 63, 100}, {0x04, 200, 0}}), kFile,
       "disk.img: partition 2 (FAT16, type 04) is damaged: it starts at sector 200 and has 0 sectors"},
      {Mbr({{0x06, 63, 1000}, {0x83, 1000, 100}}), kFile,
       "disk.img: partitions 1 and 2 overlap: the partition table is damaged"},
      {Sector(512, 0), kFile, "disk.img: neither a partition table nor a FAT boot sector at its start"},
      {badStatus, kFile, "disk.img: neither a partition table nor a FAT boot sector at its start"},
      {badBpb, kFile, "disk.img: neither a partition table nor a FAT boot sector at its start"},
      {Mbr({{0x06, 63, 100}}), 511, "disk.img: too small to be a disk image"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(ReadPrimaryTable(c.sector, c.fileSize, "disk.img", problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}

// Images laid out by the real tools, read through a file descriptor.
TEST(PartitionTable, ReadsImagesMadeBySfdiskAndMkfsFat) {
  // Skipped, not failed, on machines that lack either tool.
  if (std::system("command -v sfdisk >/dev/null && command -v mkfs.fat >/dev/null") != 0)
    GTEST_SKIP() << "needs fdisk (sfdisk) and dosfstools (mkfs.fat)";
  kt::test::TempDir dir;
  std::string disk = (dir / "disk.img").string();
  std::string floppy = (dir / "floppy.img").string();
  std::string commands = "truncate -s 8M " + disk + " && echo 'start=2048, type=6' | sfdisk -q " + disk +
                         " && mkfs.fat -C " + floppy + " 1440 >/dev/null";
  ASSERT_EQ(std::system(commands.c_str()), 0);

  // The partition has no size given, so sfdisk extends it to the end of the disk: 8 MiB less the 1
  // MiB before sector 2048 leaves 7 MiB. The floppy has no table and is found whole, 1440 blocks
  // of 1024 bytes.
  for (const auto& [path, offset, length] : {std::tuple{disk, 2048ull * 512, (8ull << 20) - 2048 * 512},
                                             std::tuple{floppy, 0ull, 1440ull * 1024}}) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Seeking to the end yields the file's size, which becomes the device's length.
    kt::platform::ImageFile device(fd, 0, static_cast<std::uint64_t>(lseek(fd, 0, SEEK_END)));
    std::string problem;
    auto found = FindDosPartitions(device, path, problem);
    ASSERT_TRUE(found) << problem;
    ASSERT_EQ(found->size(), 1u) << path;
    EXPECT_EQ(found->front().offset, offset) << path;
    EXPECT_EQ(found->front().length, length) << path;
  }
}

}  // namespace
