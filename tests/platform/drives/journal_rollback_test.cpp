// What the next open does with the journal of a step a crash interrupted,
// when something changed in between: one sector another program wrote is
// enough to refuse the rollback, and a journal torn inside its whole length
// was never committed, so it is dropped and the image opens as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1;  // partition start, sectors
constexpr std::uint64_t kSectors = 200;
constexpr int kCrash = 99;
// The step writes these sectors of the partition, sector n filled with n + 100.
constexpr std::uint64_t kFirst = 40;
constexpr std::uint64_t kCount = 10;

std::uint64_t At(std::uint64_t sector) { return (kStart + sector) * 512; }

// An image of one FAT16 partition whose sector n is filled with n, and a
// step over it that a crash stopped.
class JournalRollback : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string image(At(kSectors), '\0');
    for (std::uint64_t n = 0; n < kSectors; ++n) image.replace(At(n), 512, 512, static_cast<char>(n));
    image[446] = '\x80';
    image[446 + 4] = 0x06;
    image[446 + 8] = kStart;
    image[446 + 12] = static_cast<char>(kSectors);
    image[510] = 0x55;
    image[511] = '\xAA';
    kt::test::WriteFile(path_, image);
    fs::remove(Journal());  // a case before may have left one
    before_ = image;
  }

  // Makes the step and stops dead at `stop`, as a crash would; a small
  // buffer spills the step into three segments, the first two in place.
  void Interrupt(JournalEvent stop, std::size_t buffer) {
    JournalOptions options;
    options.maxBufferedBytes = buffer;
    options.hook = [stop](JournalEvent event) { return event == stop ? kCrash : 0; };
    std::string problem;
    auto image = OpenHardDiskImage(path_.string(), problem, options);
    ASSERT_TRUE(image) << problem;
    for (std::uint64_t n = kFirst; n < kFirst + kCount; ++n)
      ASSERT_EQ(image->Device().Write(n * 512, StepSector(n).data(), 512), 0);
    ASSERT_EQ(image->Device().Commit(), kCrash);
    ASSERT_GT(fs::file_size(Journal()), 0u) << "the journal holds the step";
  }

  static std::string StepSector(std::uint64_t n) { return std::string(512, static_cast<char>(n + 100)); }
  static std::string Original(std::uint64_t n) { return std::string(512, static_cast<char>(n)); }
  fs::path Journal() const { return path_.string() + "-journal"; }

  kt::test::TempDir dir_;
  fs::path path_ = dir_ / "disk.img";
  std::string before_;  // the image before the step
};

// Exactly one journaled sector holds bytes that are neither its original
// nor the step's: the rollback would write over another program's work.
TEST_F(JournalRollback, OneSectorChangedSinceIsEnoughToRefuse) {
  using Change = std::function<void(std::string&)>;
  const struct {
    const char* how;
    JournalEvent stop;
    std::size_t buffer;
    Change change;
    bool refused;
  } kCases[] = {
      {"nothing changed (the step is rolled back)", JournalEvent::kInPlaceDurable, 1 << 20,
       [](std::string&) {}, false},
      {"one sector of the step overwritten", JournalEvent::kInPlaceDurable, 1 << 20,
       [](std::string& image) { image.replace(At(43), 512, 512, '\x5A'); }, true},
      {"one byte of the step's last sector", JournalEvent::kInPlaceDurable, 1 << 20,
       [](std::string& image) { image[At(kFirst + kCount) - 1] ^= 1; }, true},
      {"one byte of the step's first sector", JournalEvent::kInPlaceDurable, 1 << 20,
       [](std::string& image) { image[At(kFirst)] ^= 0x40; }, true},
      // Bytes the step did write, but to another sector: only the digests
      // the journal keeps for each sector tell them apart.
      {"a sector holding what the step wrote to its neighbour", JournalEvent::kInPlaceDurable, 1 << 20,
       [](std::string& image) { image.replace(At(44), 512, StepSector(45)); }, true},
      {"one byte of a sector still holding its original", JournalEvent::kJournalDurable, 1 << 20,
       [](std::string& image) { image[At(46) + 100] ^= 1; }, true},
      {"one sector of the first of three segments", JournalEvent::kInPlaceDurable, 3 * 512,
       [](std::string& image) { image[At(kFirst + 1) + 7] ^= 4; }, true},
      {"one byte of a spilled step's sector not yet in place", JournalEvent::kJournalDurable, 3 * 512,
       [](std::string& image) { image[At(kFirst + kCount - 1) + 511] ^= 2; }, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    SetUp();
    Interrupt(c.stop, c.buffer);
    if (HasFatalFailure()) return;
    std::string image = kt::test::ReadFile(path_);
    c.change(image);
    kt::test::WriteFile(path_, image);
    const std::string journal = kt::test::ReadFile(Journal());

    std::string problem;
    auto opened = OpenHardDiskImage(path_.string(), problem);
    if (!c.refused) {
      EXPECT_TRUE(opened) << problem;
      opened.reset();
      EXPECT_TRUE(kt::test::ReadFile(path_) == before_) << "the step was not rolled back";
      EXPECT_FALSE(fs::exists(Journal()));
      continue;
    }
    EXPECT_FALSE(opened) << "rolled back over another program's sector";
    EXPECT_NE(problem.find(path_.string() + " changed after an interrupted run"), std::string::npos)
        << problem;
    EXPECT_NE(problem.find("nothing was rolled back"), std::string::npos) << problem;
    EXPECT_TRUE(kt::test::ReadFile(path_) == image) << "the refused rollback wrote to the image";
    EXPECT_TRUE(fs::exists(Journal()) && kt::test::ReadFile(Journal()) == journal)
        << "the journal is not kept";
  }
}

// A power cut between a segment's writes and its sync may leave the whole
// length of it with wrong bytes. Its step never went in place: whatever the
// torn bytes say, the image opens as before the step, with no word of
// another program.
TEST_F(JournalRollback, ASegmentTornInsideItsLengthWasNeverCommitted) {
  // The spilled step's last segment journals its last two sectors.
  for (std::uint64_t last : {kFirst, kFirst + kCount - 2}) {
    const std::size_t buffer = last == kFirst ? std::size_t{1} << 20 : std::size_t{3} * 512;
    // Where the last segment's originals begin in the journal.
    auto originals = [&](const std::string& journal) {
      auto at = journal.find(Original(last));
      EXPECT_NE(at, std::string::npos) << "the journal holds no originals of sector " << last;
      return at;
    };
    const struct {
      const char* how;
      std::function<void(std::string&)> tear;
    } kTears[] = {
        {"zeros in the originals",
         [&](std::string& journal) { journal.replace(originals(journal) + 256, 512, 512, '\0'); }},
        // The record's head is just before its bytes and begins with the
        // image offset: one flipped bit points it at another sector.
        {"a bit flipped in a record head",
         [&](std::string& journal) {
           auto head = originals(journal) - 16;
           std::uint64_t offset = 0;
           for (int k = 7; k >= 0; --k) offset = offset << 8 | static_cast<std::uint8_t>(journal[head + k]);
           ASSERT_EQ(offset, At(last)) << "the journal's layout changed: update this test";
           journal[head + 1] ^= 0x02;
         }},
        // The digests come last; their tail never reached the disk.
        {"the digest record cut short",
         [](std::string& journal) { journal.replace(journal.size() - 12, 12, 12, '\0'); }},
    };
    for (const auto& t : kTears) {
      SCOPED_TRACE(std::string(t.how) + ", buffer " + std::to_string(buffer));
      SetUp();
      Interrupt(JournalEvent::kJournalDurable, buffer);
      if (HasFatalFailure()) return;
      std::string journal = kt::test::ReadFile(Journal());
      t.tear(journal);
      if (HasFatalFailure()) return;
      ASSERT_EQ(journal.size(), fs::file_size(Journal())) << "the tear keeps the length";
      kt::test::WriteFile(Journal(), journal);

      std::string problem;
      auto opened = OpenHardDiskImage(path_.string(), problem);
      EXPECT_TRUE(opened) << problem;
      opened.reset();
      EXPECT_TRUE(kt::test::ReadFile(path_) == before_) << "the image is not as before the step";
      EXPECT_FALSE(fs::exists(Journal()));
    }
  }
}

}  // namespace
