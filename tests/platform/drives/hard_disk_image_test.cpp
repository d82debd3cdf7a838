// One image, several partitions: each partition's window keeps its file
// system inside it, and a step that writes two partitions commits or
// vanishes whole through the image's one journal.
#include "platform/drives/hard_disk/hard_disk_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using Bytes = std::vector<std::uint8_t>;

// Any nonzero value would stop the commit; the test expects Commit to return this one unchanged.
constexpr int kCrash = 99;

// Partition 1 at sector 1 (10 sectors), partition 2 at sector 20 (10
// sectors); sector n of the file is filled with n.
std::filesystem::path TwoPartitionImage(const kt::test::TempDir& dir) {
  Bytes image(40 * 512, 0);
  // Sector 0 stays zero for the partition table. The highest fill is 39, so every sector number
  // fits in a byte.
  for (std::size_t n = 1; n < 40; ++n) std::fill_n(image.begin() + static_cast<long>(n * 512), 512, n);
  for (auto [entry, start] : {std::pair{0, 1}, std::pair{1, 20}}) {
    // Table entries are 16 bytes each from offset 446, so the second begins at 462. Start and
    // length are little-endian 32-bit fields; 1, 20 and 10 fit in the low byte, and the zero fill
    // supplies the rest.
    std::size_t at = 446 + 16 * static_cast<std::size_t>(entry);
    image[at] = entry == 0 ? 0x80 : 0;
    image[at + 4] = 0x06;
    image[at + 8] = static_cast<std::uint8_t>(start);
    image[at + 12] = 10;
  }
  image[510] = 0x55;
  image[511] = 0xAA;
  auto path = dir / "disk.img";
  kt::test::WriteFile(path, std::string(image.begin(), image.end()));
  return path;
}

TEST(HardDiskImage, EachPartitionIsAWindowOnTheDisk) {
  kt::test::TempDir dir;
  std::string problem;
  auto image = OpenHardDiskImage(TwoPartitionImage(dir).string(), problem);
  ASSERT_TRUE(image) << problem;
  ASSERT_EQ(image->Partitions().size(), 2u);
  BlockDevice& second = image->Window(1);
  EXPECT_EQ(second.Size(), 10u * 512);
  Bytes got(512);
  ASSERT_EQ(second.Read(0, got.data(), got.size()), 0);
  EXPECT_EQ(got, Bytes(512, 20));
  // The window is 5120 bytes long; this read covers 4609 up to 5121, one byte too many.
  EXPECT_EQ(second.Read(9 * 512 + 1, got.data(), got.size()), dos_error::kMediaError) << "past its end";
  EXPECT_EQ(second.Write(10 * 512, got.data(), 1), dos_error::kMediaError);
  // Cut to 32 bits this offset would be 0, inside the window, so the bounds check has to work on
  // all 64.
  EXPECT_EQ(second.WriteFresh(std::uint64_t{1} << 40, got.data(), 1), dos_error::kMediaError);
}

TEST(HardDiskImage, AStepOnTwoPartitionsGoesThroughOneJournal) {
  for (bool crash : {true, false}) {
    kt::test::TempDir dir;
    auto path = TwoPartitionImage(dir);
    JournalOptions options;
    options.hook = [&](JournalEvent event) {
      return crash && event == JournalEvent::kInPlaceDurable ? kCrash : 0;
    };
    std::string problem;
    {
      // The scope closes the image before the file is opened again below.
      auto image = OpenHardDiskImage(path.string(), problem, options);
      ASSERT_TRUE(image) << problem;
      ASSERT_EQ(image->Window(0).Write(512, Bytes(512, 0xC1).data(), 512), 0);
      ASSERT_EQ(image->Window(1).Write(512, Bytes(512, 0xD1).data(), 512), 0);
      // Commit is called on the first window only, yet must carry the second window's write too.
      EXPECT_EQ(image->Window(0).Commit(), crash ? kCrash : 0);
    }
    EXPECT_EQ(std::filesystem::exists(path.string() + "-journal"), crash) << "one journal beside the image";
    auto image = OpenHardDiskImage(path.string(), problem);
    ASSERT_TRUE(image) << problem;
    Bytes c(512), d(512);
    ASSERT_EQ(image->Window(0).Read(512, c.data(), 512), 0);
    ASSERT_EQ(image->Window(1).Read(512, d.data(), 512), 0);
    // Byte 512 of each window is its second sector, disk sectors 2 and 21, so after a crash the
    // old fill values must be back.
    EXPECT_EQ(c, Bytes(512, crash ? 2 : 0xC1)) << "crash " << crash;
    EXPECT_EQ(d, Bytes(512, crash ? 21 : 0xD1)) << "crash " << crash;
  }
}

}  // namespace
