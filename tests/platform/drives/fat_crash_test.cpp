// The FAT volume over the journaled hard-disk device, stopped dead at every
// host write in turn as a crash would: once the journal is rolled back,
// fsck.fat finds nothing wrong and every file is whole in one of the forms
// it had, or absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::JournaledImage;
using platform::JournalEvent;

// Each a step: a new file, one that grows the full directory D by a
// cluster, a replacement, a removal, a new directory.
void RunSequence(platform::Volume& volume) {
  if (WriteWhole(volume, {}, "A.TXT", Pattern(20000, 1))) return;
  if (WriteWhole(volume, {"D"}, "F14", Pattern(600, 14))) return;
  if (WriteWhole(volume, {}, "A.TXT", Pattern(3000, 2))) return;
  if (volume.RemoveFile({"D"}, "F0")) return;
  volume.MakeDirectory({}, "E");
}

TEST(FatCrashTest, EveryStopPointLeavesACleanDisk) {
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy"})) GTEST_SKIP() << "needs dosfstools and mtools";
  TempDir dir;
  std::filesystem::path base = dir / "base.img", image = dir / "hd.img";
  MakeImage(base, 1440);
  // D's first cluster full: ".", ".." and 14 files.
  std::filesystem::create_directory(dir / "D");
  for (int i = 0; i < 14; ++i)
    WriteFile(dir / "D" / ("F" + std::to_string(i)), Pattern(600, static_cast<std::uint32_t>(i)));
  Shell("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + base.string() + "' '" + (dir / "D").string() + "' ::/");
  std::string journal = image.string() + "-journal";
  const std::set<std::string> versionsOfA = {Pattern(20000, 1), Pattern(3000, 2)};
  // Each step its own commit, and steps in groups of three (stops inside
  // a group too; the removal commits the group before it).
  for (std::uint32_t group : {1u, 3u})
    for (int stopAt = 1;; ++stopAt) {
      SCOPED_TRACE("groups of " + std::to_string(group) + ", stopped at host write " +
                   std::to_string(stopAt));
      std::filesystem::copy_file(base, image, std::filesystem::copy_options::overwrite_existing);
      int fd = open(image.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      int events = 0;
      bool stopped = false;
      {
        platform::JournalOptions options;
        options.hook = [&](JournalEvent event) {
          if (event != JournalEvent::kHostIo || ++events != stopAt) return 0;
          stopped = true;
          return platform::dos_error::kMediaError;
        };
        auto device =
            std::make_unique<JournaledImage>(fd, journal, 0, std::filesystem::file_size(image), options);
        std::unique_ptr<platform::Volume> volume;
        std::string problem;
        platform::FatOptions fat;
        fat.stepsPerCommit = group;
        ASSERT_EQ(platform::OpenFatVolume(*device, fat, volume, problem), 0) << problem;
        RunSequence(*volume);
        if (!stopped) volume->Flush();
        volume.reset();
        if (!stopped) device->Flush();
      }
      std::string problem;
      ASSERT_EQ(JournaledImage::Recover(fd, journal, problem), 0) << problem;
      close(fd);

      ASSERT_EQ(FsckComplaints(image), "");
      // The whole disk out in one mcopy; each file there must be a whole version.
      std::filesystem::path out = dir / "out";
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      Shell("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image.string() + "' ::/ '" + out.string() + "'");
      std::string a = std::filesystem::exists(out / "A.TXT") ? ReadFile(out / "A.TXT") : "";
      if (std::filesystem::exists(out / "A.TXT")) {
        EXPECT_TRUE(versionsOfA.contains(a)) << "A.TXT of " << a.size() << " bytes";
      }
      for (int i = 0; i < 15; ++i) {
        // Only the removed file may be missing of those written before.
        if (i > 0 && i < 14) {
          EXPECT_TRUE(std::filesystem::exists(out / "D" / ("F" + std::to_string(i))));
        }
        std::filesystem::path f = out / "D" / ("F" + std::to_string(i));
        if (std::filesystem::exists(f)) {
          EXPECT_EQ(ReadFile(f), Pattern(600, static_cast<std::uint32_t>(i))) << i;
        }
      }
      if (!stopped) {
        EXPECT_EQ(a, Pattern(3000, 2));  // the whole sequence ran
        EXPECT_FALSE(std::filesystem::exists(out / "D" / "F0"));
        EXPECT_TRUE(std::filesystem::exists(out / "D" / "F14"));
        EXPECT_TRUE(std::filesystem::is_directory(out / "E"));
        std::printf("%d stop points\n", stopAt - 1);
        break;
      }
    }
}

}  // namespace
}  // namespace kt::test
