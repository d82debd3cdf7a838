// The index of an open directory: a new file costs the same however full
// its directory is, and after any mix of creations, replacements and
// removals the index finds what a fresh read of the disk finds.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::Volume;
using platform::VolumeEntry;
namespace dos_error = platform::dos_error;

std::unique_ptr<Volume> Open(platform::BlockDevice& device) {
  std::unique_ptr<Volume> volume;
  std::string problem;
  EXPECT_EQ(platform::OpenFatVolume(device, {1, "hd.img"}, volume, problem), 0) << problem;
  return volume;
}

TEST(FatDirectoryIndex, ANewFileCostsTheSameInAFullDirectory) {
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy"})) GTEST_SKIP() << "needs dosfstools and mtools";
  TempDir dir;
  MakeImage(dir / "hd.img", 8192, "-F 16 -s 1");  // 512-byte clusters: a cluster holds 16 entries
  MemoryDevice device(ReadBytes(dir / "hd.img"), true);
  auto volume = Open(device);
  ASSERT_TRUE(volume);
  ASSERT_EQ(volume->MakeDirectory({}, "MANY"), 0);
  auto readsFor = [&](int from, int count) {
    int before = device.counts.reads;
    for (int i = from; i < from + count; ++i)
      EXPECT_EQ(WriteWhole(*volume, {"MANY"}, "F" + std::to_string(i) + ".TXT", "x"), 0);
    return device.counts.reads - before;
  };
  readsFor(0, 100);
  int early = readsFor(100, 50);
  readsFor(150, 2850);
  int late = readsFor(3000, 50);
  EXPECT_EQ(late, early) << "reads for 50 files after 100 and after 3,000";
  WriteFile(dir / "hd.img", std::string(device.Bytes().begin(), device.Bytes().end()));
  EXPECT_EQ(FsckComplaints(dir / "hd.img"), "");
  EXPECT_EQ(MtoolsRead(dir / "hd.img", "::/MANY/F2999.TXT"), "x");
}

// Random creations (new and replacing), removals and directories, in the
// root of FAT12 and FAT32 and in a subdirectory that grows: each name is
// found as a volume opened afresh over the same bytes finds it.
TEST(FatDirectoryIndex, FindsWhatAFreshReadFinds) {
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy"})) GTEST_SKIP() << "needs dosfstools and mtools";
  for (const char* options : {"", "-F 32 -s 1"}) {
    TempDir dir;
    MakeImage(dir / "hd.img", options[0] ? 40000 : 1440, options);
    MemoryDevice device(ReadBytes(dir / "hd.img"), true);
    auto volume = Open(device);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->MakeDirectory({}, "SUB"), 0);
    std::mt19937 random(25);
    std::map<std::pair<std::string, std::string>, std::string> held;  // (directory, name) -> content
    for (int round = 0; round < 1500; ++round) {
      std::string where = random() % 3 ? "SUB" : "";
      platform::VolumePath path = where.empty() ? platform::VolumePath{} : platform::VolumePath{where};
      std::string name = "N" + std::to_string(random() % 300) + ".DAT";
      if (random() % 4 == 0) {
        int error = volume->RemoveFile(path, name);
        EXPECT_EQ(error, held.erase({where, name}) ? 0 : dos_error::kNoMatch) << name;
        continue;
      }
      std::string content = std::to_string(round);
      int error = WriteWhole(*volume, path, name, content);
      if (error == dos_error::kMakeDirectoryFailed && where.empty()) continue;  // FAT12's root is full
      ASSERT_EQ(error, 0) << where << "\\" << name;
      held[{where, name}] = content;
    }
    MemoryDevice copy(device.Bytes(), false);
    auto fresh = Open(copy);
    ASSERT_TRUE(fresh);
    for (const std::string& where : {std::string(), std::string("SUB")}) {
      platform::VolumePath path = where.empty() ? platform::VolumePath{} : platform::VolumePath{where};
      for (int n = 0; n < 300; ++n) {
        std::string name = "N" + std::to_string(n) + ".DAT";
        VolumeEntry ours, theirs;
        int error = volume->Find(path, name, ours);
        ASSERT_EQ(error, fresh->Find(path, name, theirs)) << where << "\\" << name;
        ASSERT_EQ(error, held.count({where, name}) ? 0 : dos_error::kNoMatch) << where << "\\" << name;
        if (error) continue;
        EXPECT_EQ(ours.fileId, theirs.fileId) << name;
        EXPECT_EQ(ours.size, theirs.size) << name;
        EXPECT_EQ(ReadWhole(*fresh, path, name, error), (held[{where, name}])) << name;
      }
    }
    WriteFile(dir / "hd.img", std::string(device.Bytes().begin(), device.Bytes().end()));
    EXPECT_EQ(FsckComplaints(dir / "hd.img"), "") << options;
  }
}

}  // namespace
}  // namespace kt::test
