// The journaled image device: what a step's reads and writes see, where its
// bytes land, and what the next open finds after the device stops at each
// point of a commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kStart = 1;  // partition start, sectors
constexpr std::uint64_t kSectors = 200;
constexpr int kCrash = 99;

// An image of one FAT16 partition whose sector n is filled with n.
class JournalDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes image((kStart + kSectors) * 512, 0);
    for (std::uint64_t n = 0; n < kSectors; ++n)
      std::fill_n(image.begin() + static_cast<long>((kStart + n) * 512), 512, static_cast<std::uint8_t>(n));
    image[446] = 0x80;
    image[446 + 4] = 0x06;
    image[446 + 8] = kStart;
    image[446 + 12] = kSectors;
    image[510] = 0x55;
    image[511] = 0xAA;
    kt::test::WriteFile(path_, std::string(image.begin(), image.end()));
  }

  std::unique_ptr<HardDiskImage> Open(JournalOptions options = {}) {
    std::string problem;
    auto image = OpenHardDiskImage(path_.string(), problem, std::move(options));
    EXPECT_TRUE(image) << problem;
    return image;
  }

  // Bytes of the partition as the file holds them, past any device.
  Bytes OnDisk(std::uint64_t offset, std::size_t size) {
    Bytes out(size);
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(pread(fd, out.data(), size, static_cast<off_t>(kStart * 512 + offset)),
              static_cast<ssize_t>(size));
    close(fd);
    return out;
  }

  Bytes Sector(std::uint8_t fill) { return Bytes(512, fill); }
  std::filesystem::path Journal() { return path_.string() + "-journal"; }

  kt::test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "disk.img";
};

TEST_F(JournalDevice, AStepShowsInReadsAtOnceAndOnDiskAtCommit) {
  auto image = Open();
  ASSERT_TRUE(image);
  BlockDevice& device = image->Device();
  EXPECT_EQ(device.Size(), kSectors * 512);
  // Unaligned, across a sector boundary: the rest of both sectors is kept.
  Bytes text(100, 0xAB);
  ASSERT_EQ(device.Write(3 * 512 + 450, text.data(), text.size()), 0);
  Bytes got(1024);
  ASSERT_EQ(device.Read(3 * 512, got.data(), got.size()), 0);
  Bytes want(1024, 3);
  std::fill(want.begin() + 512, want.end(), 4);
  std::fill_n(want.begin() + 450, 100, 0xAB);
  EXPECT_EQ(got, want);
  EXPECT_EQ(OnDisk(3 * 512, 1024)[450], 3) << "nothing in place before the commit";

  Bytes fresh = Sector(0xF0);
  ASSERT_EQ(device.WriteFresh(10 * 512, fresh.data(), 512), 0);
  EXPECT_EQ(OnDisk(10 * 512, 512), fresh) << "fresh data go in place at once";

  ASSERT_EQ(device.Commit(), 0);
  EXPECT_EQ(OnDisk(3 * 512, 1024), want);
  EXPECT_FALSE(std::filesystem::exists(Journal()) && std::filesystem::file_size(Journal()) > 0);
  EXPECT_EQ(image->Flush(), 0);
  EXPECT_FALSE(std::filesystem::exists(Journal())) << "a run leaves no journal behind";
}

TEST_F(JournalDevice, RangesBeyondThePartitionAreMediaErrors) {
  auto image = Open();
  ASSERT_TRUE(image);
  BlockDevice& device = image->Device();
  Bytes buffer(1024);
  EXPECT_EQ(device.Read(kSectors * 512 - 512, buffer.data(), 1024), dos_error::kMediaError);
  EXPECT_EQ(device.Write(kSectors * 512, buffer.data(), 1), dos_error::kMediaError);
  EXPECT_EQ(device.WriteFresh(~std::uint64_t{0}, buffer.data(), 2), dos_error::kMediaError);
  EXPECT_EQ(device.Read(kSectors * 512 - 512, buffer.data(), 512), 0);
}

TEST_F(JournalDevice, AStepNeverCommittedIsUndone) {
  JournalOptions tiny;
  tiny.maxBufferedBytes = 2 * 512;  // spills to the image mid-step
  {
    auto image = Open(tiny);
    ASSERT_TRUE(image);
    for (std::uint8_t n = 20; n < 30; ++n)
      ASSERT_EQ(image->Device().Write(n * 512, Sector(0xEE).data(), 512), 0);
    EXPECT_EQ(OnDisk(20 * 512, 512), Sector(0xEE)) << "the buffer spilled";
  }
  for (std::uint8_t n = 20; n < 30; ++n) EXPECT_EQ(OnDisk(n * 512, 512), Sector(n));
}

// The device stops dead at each point of a commit, as a crash would; the
// next open must find the step whole or not at all.
TEST_F(JournalDevice, StoppedAtEachPhaseTheStepIsAllOrNothing) {
  struct Case {
    JournalEvent stop;
    std::size_t buffer;
    bool committed;
  } cases[] = {
      {JournalEvent::kFreshDurable, 1 << 20, false},   {JournalEvent::kJournalDurable, 1 << 20, false},
      {JournalEvent::kInPlaceDurable, 1 << 20, false}, {JournalEvent::kStepDone, 1 << 20, true},
      {JournalEvent::kInPlaceDurable, 3 * 512, false}, {JournalEvent::kStepDone, 3 * 512, true},
  };
  for (const auto& c : cases) {
    SetUp();
    JournalOptions options;
    options.maxBufferedBytes = c.buffer;
    options.hook = [&](JournalEvent event) { return event == c.stop ? kCrash : 0; };
    {
      auto image = Open(options);
      ASSERT_TRUE(image);
      ASSERT_EQ(image->Device().WriteFresh(100 * 512, Sector(0xF0).data(), 512), 0);
      for (std::uint8_t n = 40; n < 48; n += 1)
        ASSERT_EQ(image->Device().Write(n * 512, Sector(0xEE).data(), 512), 0);
      ASSERT_EQ(image->Device().Write(41 * 512, Sector(0xDD).data(), 512), 0);
      EXPECT_EQ(image->Device().Commit(), kCrash);
      Bytes any(1);
      EXPECT_EQ(image->Device().Read(0, any.data(), 1), kCrash) << "a stopped device does nothing more";
    }
    auto reopened = Open();
    ASSERT_TRUE(reopened);
    for (std::uint8_t n = 40; n < 48; ++n) {
      Bytes want = c.committed ? Sector(n == 41 ? 0xDD : 0xEE) : Sector(n);
      Bytes got(512);
      ASSERT_EQ(reopened->Device().Read(n * 512, got.data(), 512), 0);
      EXPECT_EQ(got, want) << "sector " << int{n} << ", stopped at " << static_cast<int>(c.stop)
                           << ", buffer " << c.buffer;
    }
    EXPECT_FALSE(std::filesystem::exists(Journal())) << "recovery removes the journal";
  }
}

TEST_F(JournalDevice, ATornJournalIsDiscardedAndAForeignOneRefused) {
  JournalOptions options;
  options.hook = [](JournalEvent event) { return event == JournalEvent::kJournalDurable ? kCrash : 0; };
  auto crash = [&] {
    auto image = Open(options);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Device().Write(5 * 512, Sector(0xEE).data(), 512), 0);
    ASSERT_EQ(image->Device().Commit(), kCrash);
  };
  crash();
  auto size = std::filesystem::file_size(Journal());
  // Every cut of the journal was never finished: the image was not touched.
  // Cut inside its first header, it is no journal this program writes (the
  // header goes in one write, after its records): refused and kept.
  for (auto cut : {size - 1, size - 512, std::uintmax_t{511}, std::uintmax_t{1}}) {
    crash();
    std::filesystem::resize_file(Journal(), cut);
    {
      // Pretend the in-place write happened: a torn journal must not roll back over it.
      int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_EQ(pwrite(fd, Sector(0xEE).data(), 512, (kStart + 5) * 512), 512);
      close(fd);
    }
    const bool ours = cut > 512;
    std::string problem;
    EXPECT_EQ(OpenHardDiskImage(path_.string(), problem) != nullptr, ours)
        << "cut at " << cut << ": " << problem;
    EXPECT_EQ(OnDisk(5 * 512, 512), Sector(0xEE)) << "cut at " << cut;
    EXPECT_EQ(std::filesystem::exists(Journal()), !ours) << "cut at " << cut;
    if (!ours) {
      EXPECT_NE(problem.find("is not a journal of this program"), std::string::npos) << problem;
      EXPECT_EQ(std::filesystem::file_size(Journal()), cut);
      std::filesystem::remove(Journal());
    }
  }

  crash();
  std::filesystem::resize_file(path_, std::filesystem::file_size(path_) + 512);
  std::string problem;
  EXPECT_FALSE(OpenHardDiskImage(path_.string(), problem));
  EXPECT_EQ(problem, path_.string() + " changed after an interrupted run: it is 103424 bytes, its journal " +
                         Journal().string() +
                         " was written for 102912; nothing was rolled back. Check the image (fsck.fat -n on "
                         "its FAT file system), then remove " +
                         Journal().string() + " to use it");
  EXPECT_TRUE(std::filesystem::exists(Journal())) << "the journal is kept";
}

// A journal an earlier version left may hold a step to undo that this one
// cannot read: refused, kept, the image untouched.
TEST_F(JournalDevice, AnEarlierVersionsJournalIsKeptAndRefused) {
  std::string earlier = "KTJOURN1" + std::string(1016, '\x5A');
  kt::test::WriteFile(Journal(), earlier);
  const Bytes before = OnDisk(0, kSectors * 512);
  std::string problem;
  EXPECT_FALSE(OpenHardDiskImage(path_.string(), problem));
  EXPECT_NE(problem.find("an earlier version"), std::string::npos) << problem;
  EXPECT_NE(problem.find("nothing was rolled back"), std::string::npos) << problem;
  EXPECT_EQ(kt::test::ReadFile(Journal()), earlier);
  EXPECT_EQ(OnDisk(0, kSectors * 512), before);
}

TEST_F(JournalDevice, AStepThatCannotBeJournaledLeavesTheImageAsItWas) {
  auto image = Open();
  ASSERT_TRUE(image);
  std::filesystem::create_directory(Journal());  // the journal cannot be created
  ASSERT_EQ(image->Device().Write(7 * 512, Sector(0xEE).data(), 512), 0);
  EXPECT_NE(image->Device().Commit(), 0);
  EXPECT_EQ(OnDisk(7 * 512, 512), Sector(7));
  Bytes got(512);
  ASSERT_EQ(image->Device().Read(7 * 512, got.data(), 512), 0);
  EXPECT_EQ(got, Sector(7)) << "the failed step is dropped";
  std::filesystem::remove(Journal());
  ASSERT_EQ(image->Device().Write(7 * 512, Sector(0xEF).data(), 512), 0);
  EXPECT_EQ(image->Device().Commit(), 0) << "the device goes on working";
  EXPECT_EQ(OnDisk(7 * 512, 512), Sector(0xEF));
}

// Another program's write that lands while one of ours does leaves the
// file's times as ours: the sector it wrote still tells, when the journal
// reads it before writing over it. Nothing more is written, and what the
// step put in place early is undone where it still holds the step's bytes.
TEST_F(JournalDevice, AWriteLandingWithOneOfOursIsSeenByTheSectorsDigest) {
  for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{2} * 512}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    SetUp();
    bool armed = false;
    JournalOptions options;
    options.maxBufferedBytes = buffer;
    options.hook = [&](JournalEvent event) {
      if (event == JournalEvent::kHostIo && armed) {
        armed = false;
        int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(pwrite(fd, Sector(0x77).data(), 512, (kStart + 40) * 512), 512);
        close(fd);
      }
      return 0;
    };
    auto image = Open(options);
    ASSERT_TRUE(image);
    BlockDevice& device = image->Device();
    Bytes seen(512);
    ASSERT_EQ(device.Read(40 * 512, seen.data(), 512), 0);
    // Three sectors spill from the small buffer: in place before the commit.
    for (std::uint8_t n = 50; n < 53; ++n) ASSERT_EQ(device.Write(n * 512, Sector(0xEE).data(), 512), 0);
    armed = true;
    ASSERT_EQ(device.WriteFresh(100 * 512, Sector(0xF0).data(), 512), 0);
    ASSERT_FALSE(armed);
    EXPECT_EQ(image->Whereabouts(), "") << "the file's times are as our write left them";
    ASSERT_EQ(device.Write(40 * 512, Sector(0xEE).data(), 512), 0);
    EXPECT_NE(device.Commit(), 0);

    EXPECT_EQ(OnDisk(40 * 512, 512), Sector(0x77)) << "the other program's sector is kept";
    for (std::uint8_t n = 50; n < 53; ++n) EXPECT_EQ(OnDisk(n * 512, 512), Sector(n)) << "sector " << int{n};
    EXPECT_NE(image->Whereabouts().find(path_.string() + " was changed by another program during the run "
                                                         "(sector 41 of the file holds bytes this run"),
              std::string::npos)
        << image->Whereabouts();
    EXPECT_FALSE(std::filesystem::exists(Journal()));
    EXPECT_NE(device.Write(60 * 512, Sector(0xEE).data(), 512), 0) << "nothing more is written";
    EXPECT_NE(image->Flush(), 0);
    EXPECT_EQ(OnDisk(60 * 512, 512), Sector(60));
  }
}

// What a signal removes is the journal file the run made, never a file
// someone has put in its name since.
TEST_F(JournalDevice, AnEndingSignalRemovesOnlyTheJournalItMade) {
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "a file moved into its name" : "the journal of ours");
    auto image = Open();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Device().Write(7 * 512, Sector(0xEE).data(), 512), 0);
    ASSERT_EQ(image->Device().Commit(), 0);
    ASSERT_TRUE(std::filesystem::exists(Journal())) << "the journal stays between steps";
    if (replaced) {
      kt::test::WriteFile(dir_ / "notes.txt", "the user's notes");
      std::filesystem::rename(dir_ / "notes.txt", Journal());
    }
    RemoveIdleJournals();
    EXPECT_EQ(std::filesystem::exists(Journal()), replaced);
    if (replaced) {
      EXPECT_EQ(kt::test::ReadFile(Journal()), "the user's notes");
    }
    image.reset();
    std::filesystem::remove(Journal());
  }
}

}  // namespace

// A device of the whole file may grow, as a dynamic VHD file does: a step
// that writes past the end, in place and fresh, stopped at each host I/O,
// leaves the file as it was (its length too) or as the step made it, and
// the image opens at the length the rollback left.
TEST(JournalGrowth, StoppedAtEachHostIoTheFileIsAsItWasOrGrownWhole) {
  kt::test::TempDir dir;
  const auto path = dir / "grows.img";
  const std::string journal = path.string() + "-journal";
  Bytes original(8 * 512);
  for (std::size_t k = 512; k < original.size(); ++k) original[k] = static_cast<std::uint8_t>(k / 512);
  original[446 + 4] = 0x06;  // one partition, sectors 1 to 7
  original[446 + 8] = 1;
  original[446 + 12] = 7;
  original[510] = 0x55;
  original[511] = 0xAA;
  Bytes grown = original;
  grown.resize(20 * 512, 0);
  std::fill_n(grown.begin() + 3 * 512, 512, 0xAA);    // in place
  std::fill_n(grown.begin() + 12 * 512, 1024, 0xBB);  // fresh, past a hole
  std::fill_n(grown.begin() + 19 * 512, 512, 0xCC);   // in place, the new end
  bool committed = false;
  for (int stopAt = 1; !committed && stopAt < 100; ++stopAt) {
    SCOPED_TRACE("stopped at host I/O " + std::to_string(stopAt));
    kt::test::WriteFile(path, std::string(original.begin(), original.end()));
    {
      int io = 0;
      JournalOptions options;
      options.hook = [&](JournalEvent event) {
        return event == JournalEvent::kHostIo && ++io == stopAt ? kCrash : 0;
      };
      std::string problem;
      auto image = OpenHardDiskImage(path.string(), problem, options);
      ASSERT_TRUE(image) << problem;
      BlockDevice& device = image->Disk();
      int rc = device.Write(3 * 512, grown.data() + 3 * 512, 512);
      if (rc == 0) rc = device.WriteFresh(12 * 512, grown.data() + 12 * 512, 1024);
      if (rc == 0) rc = device.Write(19 * 512, grown.data() + 19 * 512, 512);
      if (rc == 0) {
        EXPECT_EQ(device.Size(), grown.size());
        Bytes seen(grown.size());
        ASSERT_EQ(device.Read(0, seen.data(), seen.size()), 0);
        EXPECT_EQ(seen, grown) << "the step shows through, zeros in the hole";
        rc = device.Commit();
      }
      committed = rc == 0;
      if (!committed) {
        EXPECT_EQ(rc, kCrash);
      }
    }
    std::string problem;
    auto reopened = OpenHardDiskImage(path.string(), problem);
    ASSERT_TRUE(reopened) << problem;
    EXPECT_EQ(reopened->Disk().Size(), std::filesystem::file_size(path));
    reopened.reset();
    std::string now = kt::test::ReadFile(path);
    // Stopped after the journal was emptied, the step is in.
    Bytes found(now.begin(), now.end());
    EXPECT_TRUE(found == grown || (!committed && found == original)) << now.size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
  EXPECT_TRUE(committed) << "the step never got through";
}

TEST(JournalGrowth, AGrowingStepNeverCommittedIsCutBack) {
  kt::test::TempDir dir;
  const auto path = dir / "grows.img";
  kt::test::WriteFile(path, std::string(4 * 512, 'x'));
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    JournaledImage device(fd, path.string() + "-journal", 0, 4 * 512);
    Bytes fresh(2048, 0xBB);
    ASSERT_EQ(device.WriteFresh(6 * 512, fresh.data(), fresh.size()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 10u * 512) << "fresh bytes go out at once";
  }
  close(fd);
  EXPECT_EQ(kt::test::ReadFile(path), std::string(4 * 512, 'x'));
}
