// The check of a FAT file system before writing, on images mkfs.fat made:
// FAT copies that differ anywhere in the FAT's used sectors are found and
// named by number; the copies of a FAT32 that keeps one active may differ.
#include "platform/drives/fat/fat_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/drives/fat/fat_boot_sector.h"
#include "platform/drives/fat/fat_file_system.h"
#include "platform/drives/fat_test_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

platform::FatGeometry GeometryOf(const fs::path& image) {
  FileDevice device(image, false);
  platform::FatGeometry geometry;
  std::string problem;
  EXPECT_EQ(platform::ReadFatGeometry(device, geometry, problem), 0) << problem;
  return geometry;
}

std::vector<std::string> Findings(const fs::path& image) {
  FileDevice device(image, false);
  platform::FatFileSystem fs(device, GeometryOf(image));
  std::vector<std::string> findings;
  EXPECT_EQ(fs.Load(), 0);
  EXPECT_EQ(platform::CheckFatFileSystem(fs, findings), 0);
  return findings;
}

// One byte of an image file changed in place: the images are large.
void Poke(const fs::path& image, std::uint64_t at, std::uint8_t mask, bool replace = false) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(at));
  char byte = 0;
  file.get(byte);
  byte = static_cast<char>(replace ? mask : static_cast<std::uint8_t>(byte) ^ mask);
  file.seekp(static_cast<std::streamoff>(at));
  file.put(byte);
  ASSERT_TRUE(file.good()) << image << " at " << at;
}

// The byte of copy `copy` that holds the last cluster's entry: in the
// FAT's last used sector, past what a check of its first sector would see.
std::size_t LastEntry(const platform::FatGeometry& g, std::uint32_t copy) {
  std::uint64_t cluster = g.MaxCluster();
  std::uint64_t at = g.fatBits == 12 ? cluster * 3 / 2 : cluster * (g.fatBits / 8);
  return static_cast<std::size_t>(g.FatOffset(copy) + at);
}

TEST(FatCheck, FatCopiesThatDifferAreFound) {
  if (!HaveTools({"mkfs.fat"})) GTEST_SKIP() << "needs dosfstools";
  using Change = std::function<void(const fs::path&, const platform::FatGeometry&)>;
  const Change lastEntryOfCopy2 = [](const fs::path& image, const platform::FatGeometry& g) {
    Poke(image, LastEntry(g, 1), 0x0F);
  };
  const struct {
    const char* name;
    std::uint64_t kilobytes;
    const char* options;
    Change change;
    std::vector<std::string> findings;
  } kCases[] = {
      {"FAT12, sound", 1440, "", [](const fs::path&, const platform::FatGeometry&) {}, {}},
      {"FAT12, copy 2's last entry", 1440, "", lastEntryOfCopy2, {"FAT copy 2 differs from the first"}},
      {"FAT16, copy 2's last entry", 32768, "", lastEntryOfCopy2, {"FAT copy 2 differs from the first"}},
      {"FAT16, copy 2's first entry",
       32768,
       "",
       [](const fs::path& image, const platform::FatGeometry& g) {
         Poke(image, g.FatOffset(1) + 4, 0xF7, true);
       },
       {"FAT copy 2 differs from the first"}},
      {"FAT16 with three copies, the third's last entry",
       32768,
       "-f 3",
       [](const fs::path& image, const platform::FatGeometry& g) { Poke(image, LastEntry(g, 2), 0x0F); },
       {"FAT copy 3 differs from the first"}},
      {"FAT16, the first copy differs from both others",
       32768,
       "-f 3",
       [](const fs::path& image, const platform::FatGeometry& g) { Poke(image, LastEntry(g, 0), 0x0F); },
       {"FAT copy 2 differs from the first", "FAT copy 3 differs from the first"}},
      {"FAT32, copy 2's last entry", 65536, "-F 32", lastEntryOfCopy2, {"FAT copy 2 differs from the first"}},
      // Mirroring off, FAT 1 active: copy 2 is not in use.
      {"FAT32 keeping one FAT active, copy 2's last entry",
       65536,
       "-F 32",
       [](const fs::path& image, const platform::FatGeometry& g) {
         Poke(image, 40, 0x80, true);
         Poke(image, LastEntry(g, 1), 0x0F);
       },
       {}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path image = dir / "fat.img";
    fs::remove(image);
    MakeImage(image, c.kilobytes, c.options);
    c.change(image, GeometryOf(image));
    EXPECT_EQ(Findings(image), c.findings);
  }
}

}  // namespace
}  // namespace kt::test
