// The logical drives of an extended partition: the chain followed in
// order, and every chain that loops, leaves its partition or overlaps
// another refused with a message.
#include "platform/drives/partitions/extended_chain.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives/block/image_file.h"
#include "platform/drives/fat_test_support.h"
#include "platform/drives/partitions/partition_table.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kExtended = 100;  // the extended partition's first sector
constexpr std::uint64_t kExtendedSectors = 1000;
constexpr std::uint64_t kDiskSectors = 2000;

void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

struct Record {
  std::uint64_t at;  // absolute sector
  std::uint8_t type;
  std::uint32_t start, count;  // relative to the record
  std::uint8_t nextType;
  std::uint32_t next;  // relative to the extended partition
};

Bytes Disk(const std::vector<Record>& records) {
  Bytes disk(kDiskSectors * 512, 0);
  for (const Record& r : records) {
    std::uint8_t* s = disk.data() + r.at * 512;
    s[446 + 4] = r.type;
    Put32(s + 446 + 8, r.start);
    Put32(s + 446 + 12, r.count);
    s[462 + 4] = r.nextType;
    Put32(s + 462 + 8, r.next);
    Put32(s + 462 + 12, r.nextType ? 10 : 0);
    s[510] = 0x55;
    s[511] = 0xAA;
  }
  return disk;
}

std::optional<std::vector<DosPartition>> Read(const std::vector<Record>& records, std::string& problem) {
  kt::test::MemoryDevice device(Disk(records), false);
  return ReadExtendedChain(device, kExtended, kExtendedSectors, {{1, 100}}, "disk.img", problem);
}

TEST(ExtendedChain, FollowsTheChainInOrderAndCountsEveryLogicalPartition) {
  std::string problem;
  auto found = Read({{100, 0x06, 1, 99, 0x05, 100},
                     {200, 0x83, 1, 99, 0x05, 200},  // Linux: counted, no letter
                     {300, 0x01, 63, 100, 0x0F, 500},
                     {600, 0x0E, 1, 200, 0, 0}},
                    problem);
  ASSERT_TRUE(found) << problem;
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].offset, 101u * 512);
  EXPECT_EQ((*found)[0].length, 99u * 512);
  EXPECT_EQ((*found)[0].number, 5);
  EXPECT_EQ((*found)[1].offset, 363u * 512);
  EXPECT_EQ((*found)[1].number, 7);
  EXPECT_EQ((*found)[1].type, 0x01);
  EXPECT_EQ((*found)[2].number, 8);
}

TEST(ExtendedChain, AnEmptyExtendedPartitionHoldsNoDrive) {
  std::string problem;
  kt::test::MemoryDevice blank(Bytes(kDiskSectors * 512, 0), false);
  auto found = ReadExtendedChain(blank, kExtended, kExtendedSectors, {}, "disk.img", problem);
  ASSERT_TRUE(found) << problem;
  EXPECT_TRUE(found->empty());
}

TEST(ExtendedChain, RefusesAChainThatLoopsLeavesOrOverlaps) {
  Bytes unsigned_ = Disk({{100, 0x06, 1, 50, 0, 0}});
  struct Case {
    std::vector<Record> records;
    const char* problem;
  } cases[] = {
      {{{100, 0x06, 1, 50, 0x05, 100}, {200, 0x06, 1, 50, 0x05, 0}}, "loops back to sector 100"},
      {{{100, 0x06, 1, 50, 0x05, 100}, {200, 0x06, 1, 50, 0x05, 100}}, "loops back to sector 200"},
      {{{100, 0x06, 1, 50, 0x05, 1000}}, "leaves the extended partition at sector 1100"},
      {{{100, 0x06, 1, 1000, 0, 0}}, "lets partition 5 leave the extended partition"},
      {{{100, 0x06, 1, 150, 0x05, 100}, {200, 0x06, 1, 50, 0, 0}},
       "overlaps another partition at sector 200"},
      {{{100, 0x06, 1, 50, 0x05, 100}, {200, 0x06, 0xFFFFFF00u, 50, 0, 0}},
       "lets partition 6 leave the extended partition"},
      {{{100, 0x06, 1, 20, 0x05, 100}, {200, 0x06, 1, 50, 0x05, 40}, {140, 0x06, 1, 100, 0, 0}},
       "lets partition 7 overlap another"},
      // The chain goes forward to a record with no drive, then back: the
      // partition after would cover that record.
      {{{100, 0x06, 1, 50, 0x05, 200}, {300, 0, 0, 0, 0x05, 100}, {200, 0x06, 1, 150, 0, 0}},
       "lets partition 6 overlap another"},
      {{{100, 0x06, 0, 50, 0, 0}}, "names an empty partition 5 at sector 100"},
      {{{100, 0x06, 1, 50, 0x06, 100}}, "links to a type 06 where the next record belongs at sector 100"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(Read(c.records, problem)) << c.problem;
    EXPECT_EQ(problem, std::string("disk.img: the chain of logical drives ") + c.problem +
                           "; the extended partition is damaged");
  }
  // A record overlapping a primary partition, and one without its signature.
  std::string problem;
  kt::test::MemoryDevice device(Disk({{100, 0x06, 1, 50, 0, 0}}), false);
  EXPECT_FALSE(ReadExtendedChain(device, kExtended, kExtendedSectors, {{90, 110}}, "disk.img", problem));
  EXPECT_EQ(problem,
            "disk.img: the chain of logical drives overlaps another partition at sector 100; the extended "
            "partition is damaged");
  unsigned_[100 * 512 + 510] = 0;
  kt::test::MemoryDevice noSignature(unsigned_, false);
  EXPECT_FALSE(ReadExtendedChain(noSignature, kExtended, kExtendedSectors, {}, "disk.img", problem));
  EXPECT_EQ(problem,
            "disk.img: the chain of logical drives has a record without its signature at sector 100; the "
            "extended partition is damaged");
}

// Disks laid out by sfdisk: primaries first in table order, then the
// logical drives in chain order, non-DOS ones counted but passed over.
TEST(ExtendedChain, ReadsDisksLaidOutBySfdisk) {
  if (std::system("command -v sfdisk >/dev/null") != 0) GTEST_SKIP() << "needs fdisk (sfdisk)";
  kt::test::TempDir dir;
  std::string disk = (dir / "disk.img").string();
  std::string layout =
      "label: dos\\n"
      "start=2048, size=4096, type=6\\n"
      "start=6144, type=5\\n"
      "start=8192, size=2048, type=83\\n"
      "start=12288, size=4096, type=e\\n"
      "start=18432, size=4096, type=c\\n";
  std::string commands = "truncate -s 16M " + disk + " && printf '" + layout + "' | sfdisk -q " + disk;
  ASSERT_EQ(std::system(commands.c_str()), 0);
  int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ImageFile device(fd, 0, 16u << 20);
  std::string problem;
  auto found = FindDosPartitions(device, "disk.img", problem);
  ASSERT_TRUE(found) << problem;
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].number, 1);
  EXPECT_EQ((*found)[1].number, 6);
  EXPECT_EQ((*found)[1].offset, 12288u * 512);
  EXPECT_EQ((*found)[1].length, 4096u * 512);
  EXPECT_EQ((*found)[2].number, 7);
  EXPECT_EQ((*found)[2].type, 0x0C);
}

}  // namespace
