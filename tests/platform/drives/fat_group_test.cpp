// Steps grouped into one commit of the journaled device: a crash at any
// point of a group's commit leaves all of its files or none of them, and a
// file the group replaced keeps its earlier bytes when the group is undone,
// though the disk ran full and wanted the clusters the replacement freed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::JournaledImage;
using platform::JournalEvent;

std::string Name(int k) { return "F" + std::to_string(k) + ".DAT"; }
std::string Content(int k) { return Pattern(5000, static_cast<std::uint32_t>(k)); }  // 10 clusters

TEST(FatGroupTest, AGroupStoppedInItsCommitIsUndoneWhole) {
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy"})) GTEST_SKIP() << "needs dosfstools and mtools";
  TempDir dir;
  std::filesystem::path base = dir / "base.img", image = dir / "hd.img";
  MakeImage(base, 1440);  // clusters of 512 bytes
  std::string journal = image.string() + "-journal";
  struct Case {
    JournalEvent stop;
    bool undone;  // the second group is gone
  };
  for (Case c : {Case{JournalEvent::kFreshDurable, true}, Case{JournalEvent::kJournalDurable, true},
                 Case{JournalEvent::kInPlaceDurable, true}, Case{JournalEvent::kStepDone, false}}) {
    SCOPED_TRACE("stopped at event " + std::to_string(static_cast<int>(c.stop)));
    std::filesystem::copy_file(base, image, std::filesystem::copy_options::overwrite_existing);
    int fd = open(image.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    int seen = 0, commits = 0;
    std::string filler;
    {
      platform::JournalOptions options;
      // The first group commits; the second stops dead at the event.
      options.hook = [&](JournalEvent event) {
        if (event == JournalEvent::kStepDone) ++commits;
        return event == c.stop && ++seen == 2 ? platform::dos_error::kMediaError : 0;
      };
      JournaledImage device(fd, journal, 0, std::filesystem::file_size(image), options);
      std::unique_ptr<platform::Volume> volume;
      std::string problem;
      platform::FatOptions fat;
      fat.stepsPerCommit = 8;
      ASSERT_EQ(platform::OpenFatVolume(device, fat, volume, problem), 0) << problem;
      // The first group: seven files and one that leaves 12 clusters free.
      for (int k = 0; k < 7; ++k) ASSERT_EQ(WriteWhole(*volume, {}, Name(k), Content(k)), 0);
      filler = Pattern(volume->FreeBytes() - 12 * 512, 77);
      ASSERT_EQ(WriteWhole(*volume, {}, "FILLER.DAT", filler), 0);
      EXPECT_EQ(commits, 1) << "the first group commits when it is full";
      // The second: F0 replaced (its 10 clusters freed, one taken), a file
      // of one cluster and one of ten; the next file finds the disk full
      // but for the clusters F0 had.
      ASSERT_EQ(WriteWhole(*volume, {}, Name(0), "replaced"), 0);
      ASSERT_EQ(WriteWhole(*volume, {}, "G0.DAT", "one cluster"), 0);
      ASSERT_EQ(WriteWhole(*volume, {}, "G1.DAT", Content(11)), 0);
      EXPECT_EQ(commits, 1) << "a group short of full waits";
      WriteWhole(*volume, {}, "G2.DAT", Content(12));
      volume->Flush();
    }
    std::string problem;
    ASSERT_EQ(JournaledImage::Recover(fd, journal, problem), 0) << problem;
    close(fd);
    ASSERT_EQ(FsckComplaints(image), "");
    std::filesystem::path out = dir / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    Shell("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image.string() + "' ::/ '" + out.string() + "'");
    EXPECT_EQ(ReadFile(out / Name(0)), c.undone ? Content(0) : "replaced");
    for (int k = 1; k < 7; ++k) EXPECT_EQ(ReadFile(out / Name(k)), Content(k)) << k;
    EXPECT_EQ(ReadFile(out / "FILLER.DAT"), filler);
    EXPECT_EQ(std::filesystem::exists(out / "G0.DAT"), !c.undone);
    EXPECT_EQ(std::filesystem::exists(out / "G1.DAT"), !c.undone);
    if (!c.undone) {
      EXPECT_EQ(ReadFile(out / "G1.DAT"), Content(11));
    }
    if (std::filesystem::exists(out / "G2.DAT")) {
      EXPECT_EQ(ReadFile(out / "G2.DAT"), Content(12));
    }
  }
}

}  // namespace
}  // namespace kt::test
