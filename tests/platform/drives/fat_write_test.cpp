// Writing FAT12, FAT16 and FAT32 volumes: after every sequence fsck.fat finds
// nothing wrong and mtools reads every file back byte for byte; a step
// touches committed structures only when it commits; full disks and full
// roots fail cleanly.
#include <gtest/gtest.h>

#include <map>

#include "platform/clock/pc_clock.h"
#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::ChooseClock;
using platform::ClockChoice;
using platform::DosStamp;
using platform::FatOptions;
using platform::kDiskFull;
using platform::NewFileInfo;
using platform::OpenFatVolume;
using platform::SetPcClock;
using platform::Volume;
using platform::VolumeEntry;
using platform::VolumeNewFile;
using platform::VolumePath;
namespace dos_error = platform::dos_error;
namespace attribute = platform::dos_attribute;

#define REQUIRE_TOOLS() \
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy", "mdir"})) GTEST_SKIP() << "needs dosfstools and mtools"

std::unique_ptr<Volume> OpenWritable(platform::BlockDevice& device) {
  std::unique_ptr<Volume> volume;
  std::string problem;
  EXPECT_EQ(OpenFatVolume(device, FatOptions{1, "hd.img"}, volume, problem), 0) << problem;
  return volume;
}

// What the disk should hold: "::/DIR/NAME.EXT" to content.
using Expected = std::map<std::string, std::string>;

void ExpectDiskHolds(const std::filesystem::path& image, const Expected& expected) {
  EXPECT_EQ(FsckComplaints(image), "");
  for (const auto& [path, content] : expected) EXPECT_EQ(MtoolsRead(image, path), content) << path;
}

void SaveBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

struct DiskCase {
  const char* name;
  std::uint64_t kilobytes;
  const char* options;
};

class FatWriteSizesTest : public testing::TestWithParam<DiskCase> {};

// Directories, subdirectories grown past a cluster, files of the sizes
// around a cluster and a long one, a replacement and a removal.
TEST_P(FatWriteSizesTest, ManyFilesAndDirectoriesAreWhatMtoolsReads) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::filesystem::path image = dir / "hd.img";
  MakeImage(image, GetParam().kilobytes, GetParam().options);
  Expected expected;
  {
    FileDevice device(image, true);
    auto volume = OpenWritable(device);
    ASSERT_TRUE(volume);
    ASSERT_FALSE(volume->ReadOnly());
    std::uint64_t freeAtStart = volume->FreeBytes();
    ASSERT_EQ(volume->MakeDirectory({}, "DIR1"), 0);
    ASSERT_EQ(volume->MakeDirectory({"DIR1"}, "SUB"), 0);
    ASSERT_EQ(volume->MakeDirectory({}, "DIR2"), 0);
    std::size_t cluster = 0;
    {
      // The cluster size, from what one byte costs.
      std::uint64_t before = volume->FreeBytes();
      ASSERT_EQ(WriteWhole(*volume, {}, "PROBE", "x"), 0);
      cluster = static_cast<std::size_t>(before - volume->FreeBytes());
      ASSERT_EQ(volume->RemoveFile({}, "PROBE"), 0);
      EXPECT_EQ(volume->FreeBytes(), before);
    }
    std::size_t sizes[] = {0, 1, cluster - 1, cluster, cluster + 1, 3 * cluster + 17};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      std::string name = "S" + std::to_string(i) + ".BIN";
      std::string content = Pattern(sizes[i], static_cast<std::uint32_t>(i));
      ASSERT_EQ(WriteWhole(*volume, {"DIR1", "SUB"}, name, content), 0) << name;
      expected["::/DIR1/SUB/" + name] = content;
    }
    // More entries than one cluster of DIR2 holds.
    for (std::size_t i = 0; i < cluster / 32 + 20; ++i) {
      std::string name = "F" + std::to_string(i) + ".TXT";
      std::string content = Pattern(100 + i, static_cast<std::uint32_t>(i + 50));
      ASSERT_EQ(WriteWhole(*volume, {"DIR2"}, name, content), 0) << name;
      expected["::/DIR2/" + name] = content;
    }
    std::string longFile = Pattern(700000, 77);
    ASSERT_EQ(WriteWhole(*volume, {}, "LONG.DAT", longFile, {}, 65536 + 3), 0);
    expected["::/LONG.DAT"] = longFile;
    // Replacing gives the old clusters back; a removed file is gone.
    ASSERT_EQ(WriteWhole(*volume, {"DIR1"}, "SWAP.TXT", Pattern(50000, 5)), 0);
    ASSERT_EQ(WriteWhole(*volume, {"DIR1"}, "SWAP.TXT", "short now"), 0);
    expected["::/DIR1/SWAP.TXT"] = "short now";
    ASSERT_EQ(volume->RemoveFile({"DIR2"}, "F3.TXT"), 0);
    expected.erase("::/DIR2/F3.TXT");
    EXPECT_EQ(volume->Flush(), 0);

    std::vector<VolumeEntry> entries;
    ASSERT_EQ(volume->List({"DIR2"}, entries), 0);
    EXPECT_EQ(entries.size(), cluster / 32 + 19);
    EXPECT_LT(volume->FreeBytes(), freeAtStart);
    EXPECT_EQ(volume->FreeBytes(), MtoolsFreeBytes(image));
  }
  ExpectDiskHolds(image, expected);
  EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + image.string() + "' ::/DIR2").find("/F3.TXT\n"),
            std::string::npos);

  // And the volume reads back what it wrote after opening it again.
  FileDevice device(image, false);
  auto volume = OpenWritable(device);
  int error = 0;
  for (const auto& [path, content] : expected) {
    VolumePath directory;
    std::string rest = path.substr(3);
    for (std::size_t cut; (cut = rest.find('/')) != std::string::npos; rest.erase(0, cut + 1))
      directory.push_back(rest.substr(0, cut));
    EXPECT_EQ(ReadWhole(*volume, directory, rest, error), content) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FatWriteSizesTest,
                         testing::Values(DiskCase{"Fat12_1440K", 1440, ""}, DiskCase{"Fat16_32M", 32768, ""},
                                         DiskCase{"Fat16_32M_one_FAT_big_clusters", 32768, "-f 1 -s 16"},
                                         // DOS's largest FAT16: 32 KB clusters, near 2 GB.
                                         DiskCase{"Fat16_2G_32K_clusters", 2000000, "-F 16 -s 64"},
                                         DiskCase{"Fat32_64M", 65536, "-F 32"},
                                         DiskCase{"Fat32_300M_4K_clusters", 300000, "-F 32 -s 8"}),
                         [](const auto& test) { return std::string(test.param.name); });

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// FAT32's own structures: a root that grows by clusters as a subdirectory
// does, the FSInfo sector's free count and hint kept true, the backup boot
// sector untouched, and with mirroring off only the active FAT written.
TEST(Fat32WriteTest, RootChainFsInfoAndTheActiveFat) {
  REQUIRE_TOOLS();
  for (bool mirrored : {true, false}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "FAT 1 active");
    TempDir dir;
    std::filesystem::path image = dir / "hd.img";
    MakeImage(image, 65536, "-F 32 -s 1");
    std::vector<std::uint8_t> before = ReadBytes(image);
    const std::uint32_t reserved = before[14] | before[15] << 8;
    const std::uint32_t fatBytes = Le32(before, 36) * 512;
    if (!mirrored) {
      before[40] = 0x81;  // only FAT 1 in use
      SaveBytes(image, before);
    }
    Expected expected;
    {
      FileDevice device(image, true);
      auto volume = OpenWritable(device);
      ASSERT_TRUE(volume);
      // Far more names than one 512-byte cluster of the root holds.
      for (int i = 0; i < 40; ++i) {
        std::string name = "R" + std::to_string(i) + ".TXT";
        ASSERT_EQ(WriteWhole(*volume, {}, name, Pattern(700 + static_cast<std::size_t>(i), 9)), 0) << name;
        expected["::/" + name] = Pattern(700 + static_cast<std::size_t>(i), 9);
      }
      ASSERT_EQ(volume->MakeDirectory({}, "SUB"), 0);
      ASSERT_EQ(WriteWhole(*volume, {"SUB"}, "DEEP.BIN", Pattern(100000, 4)), 0);
      expected["::/SUB/DEEP.BIN"] = Pattern(100000, 4);
      ASSERT_EQ(volume->RemoveFile({}, "R7.TXT"), 0);
      expected.erase("::/R7.TXT");
      EXPECT_EQ(volume->Flush(), 0);
      EXPECT_EQ(volume->FreeBytes(), MtoolsFreeBytes(image));
      std::vector<VolumeEntry> entries;
      ASSERT_EQ(volume->List({}, entries), 0);
      EXPECT_EQ(entries.size(), 40u);
    }
    std::vector<std::uint8_t> after = ReadBytes(image);
    EXPECT_TRUE(std::equal(after.begin() + 6 * 512, after.begin() + 7 * 512, before.begin() + 6 * 512))
        << "the backup boot sector changed";
    const std::size_t fat0 = reserved * 512, fat1 = fat0 + fatBytes;
    EXPECT_EQ(std::equal(after.begin() + static_cast<long>(fat0), after.begin() + static_cast<long>(fat1),
                         before.begin() + static_cast<long>(fat0)),
              !mirrored)
        << "FAT 0 is written only when the FATs are mirrored";
    // The FSInfo sector counts what mdir counts, in clusters of 512 bytes.
    const std::size_t fsInfo = (before[48] | before[49] << 8) * 512;
    EXPECT_EQ(std::uint64_t{Le32(after, fsInfo + 488)} * 512, MtoolsFreeBytes(image));
    EXPECT_GE(Le32(after, fsInfo + 492), 2u);
    if (mirrored) {
      ExpectDiskHolds(image, expected);
    } else {
      // fsck.fat and mtools read FAT 0 only: look through the volume again.
      FileDevice device(image, false);
      auto volume = OpenWritable(device);
      int error = 0;
      EXPECT_EQ(ReadWhole(*volume, {"SUB"}, "DEEP.BIN", error), Pattern(100000, 4));
      EXPECT_EQ(ReadWhole(*volume, {}, "R39.TXT", error), Pattern(739, 9));
      EXPECT_EQ(error, 0);
    }
  }
}

// A FAT32 disk with more than 2 GB free tells at most what DOS tells a
// program, before and after a write.
TEST(Fat32WriteTest, FreeSpaceIsToldAtMostTwoGigabytes) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::filesystem::path image = dir / "big.img";
  MakeImage(image, 3u << 20, "-F 32");
  FileDevice device(image, true);
  auto volume = OpenWritable(device);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->FreeBytes(), platform::kMostFreeBytes);
  EXPECT_GT(MtoolsFreeBytes(image), platform::kMostFreeBytes);
  ASSERT_EQ(WriteWhole(*volume, {}, "A.BIN", Pattern(5000, 1)), 0);
  EXPECT_EQ(volume->FreeBytes(), platform::kMostFreeBytes);
  EXPECT_EQ(volume->Flush(), 0);
  EXPECT_EQ(FsckComplaints(image), "");
}

class FatStepTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy"})) GTEST_SKIP() << "needs dosfstools and mtools";
    MakeImage(dir_ / "hd.img", 1440);
    device_ = std::make_unique<MemoryDevice>(ReadBytes(dir_ / "hd.img"), true);
    volume_ = OpenWritable(*device_);
    ASSERT_TRUE(volume_);
  }
  // The boot sector, the FATs and the root: what only a commit may change.
  std::vector<std::uint8_t> System() const {
    return {device_->Bytes().begin(), device_->Bytes().begin() + 33 * 512};
  }
  std::filesystem::path Save() {
    SaveBytes(dir_ / "hd.img", device_->Bytes());
    return dir_ / "hd.img";
  }

  TempDir dir_;
  std::unique_ptr<MemoryDevice> device_;
  std::unique_ptr<Volume> volume_;
};

// Until Commit only fresh writes happen, so a crash leaves the FAT and the
// directories as they were; the commit is one step of the device.
TEST_F(FatStepTest, NothingCommittedChangesBeforeCommit) {
  std::vector<std::uint8_t> before = System();
  std::uint64_t freeBefore = volume_->FreeBytes();
  std::unique_ptr<VolumeNewFile> file;
  ASSERT_EQ(volume_->CreateFile({}, "NEW.TXT", {}, file), 0);
  std::string content = Pattern(30000, 4);
  ASSERT_EQ(file->Write(content.data(), content.size()), 0);
  EXPECT_EQ(device_->counts.writes, 0);
  EXPECT_EQ(device_->counts.commits, 0);
  EXPECT_EQ(System(), before);
  EXPECT_EQ(volume_->FreeBytes(), freeBefore - 30208);  // held clusters are not free
  VolumeEntry entry;
  EXPECT_EQ(volume_->Find({}, "NEW.TXT", entry), dos_error::kNoMatch);
  ASSERT_EQ(file->Commit(), 0);
  EXPECT_EQ(device_->counts.commits, 1);
  EXPECT_EQ(volume_->Find({}, "NEW.TXT", entry), 0);
  EXPECT_EQ(entry.size, 30000u);

  before = System();
  ASSERT_EQ(volume_->CreateFile({}, "DROPPED.TXT", {}, file), 0);
  ASSERT_EQ(file->Write(content.data(), content.size()), 0);
  file->Abandon();
  EXPECT_EQ(System(), before);
  EXPECT_EQ(volume_->FreeBytes(), freeBefore - 30208);
  ASSERT_EQ(volume_->MakeDirectory({}, "D"), 0);
  ASSERT_EQ(volume_->RemoveFile({}, "NEW.TXT"), 0);
  EXPECT_EQ(device_->counts.commits, 3);
  ExpectDiskHolds(Save(), {});
}

// Clusters held by an open file are taken by nothing else, and another
// file's commit does not write them into the FAT.
TEST_F(FatStepTest, FilesWrittenSideBySide) {
  std::unique_ptr<VolumeNewFile> first, second;
  std::string a = Pattern(40000, 1), b = Pattern(25000, 2);
  ASSERT_EQ(volume_->CreateFile({}, "A.BIN", {}, first), 0);
  ASSERT_EQ(volume_->CreateFile({}, "B.BIN", {}, second), 0);
  for (std::size_t at = 0; at < a.size(); at += 1000) {
    ASSERT_EQ(first->Write(a.data() + at, 1000), 0);
    if (at < b.size()) {
      ASSERT_EQ(second->Write(b.data() + at, 1000), 0);
    }
  }
  ASSERT_EQ(second->Commit(), 0);
  ExpectDiskHolds(Save(), {{"::/B.BIN", b}});  // A's held clusters are free on disk
  ASSERT_EQ(volume_->MakeDirectory({}, "BETWEEN"), 0);
  ASSERT_EQ(first->Commit(), 0);
  ExpectDiskHolds(Save(), {{"::/A.BIN", a}, {"::/B.BIN", b}});
}

// A step whose commit fails is undone whole: in memory, and on the device
// so that the next step's commit does not carry half of it.
TEST_F(FatStepTest, FailedCommitIsUndone) {
  ASSERT_EQ(WriteWhole(*volume_, {}, "OLD.TXT", Pattern(9000, 1)), 0);
  ASSERT_EQ(volume_->MakeDirectory({}, "DIR"), 0);
  for (int i = 0; i < 14; ++i) ASSERT_EQ(WriteWhole(*volume_, {"DIR"}, "F" + std::to_string(i), "f"), 0);
  std::vector<std::uint8_t> before = System();
  std::uint64_t freeBefore = volume_->FreeBytes();
  device_->commitError = dos_error::kMediaError;
  EXPECT_EQ(WriteWhole(*volume_, {}, "OLD.TXT", "replacement"), dos_error::kMediaError);
  EXPECT_EQ(WriteWhole(*volume_, {"DIR"}, "GROWS.TXT", "needs a new cluster"), dos_error::kMediaError);
  EXPECT_EQ(volume_->MakeDirectory({}, "NEW"), dos_error::kMediaError);
  EXPECT_EQ(volume_->RemoveFile({}, "OLD.TXT"), dos_error::kMediaError);
  EXPECT_EQ(System(), before);
  EXPECT_EQ(volume_->FreeBytes(), freeBefore);
  device_->commitError = 0;
  ASSERT_EQ(WriteWhole(*volume_, {}, "AFTER.TXT", "after"), 0);
  Expected expected{{"::/OLD.TXT", Pattern(9000, 1)}, {"::/AFTER.TXT", "after"}};
  for (int i = 0; i < 14; ++i) expected["::/DIR/F" + std::to_string(i)] = "f";
  ExpectDiskHolds(Save(), expected);
}

// A standing clock stamps what has no date of its own: a new directory,
// its . and .. entries, and an undated file; a dated file keeps its date.
TEST_F(FatStepTest, AStandingClockStampsWhatHasNoDate) {
  ClockChoice choice = ChooseClock("2001-09-08T07:06:05", nullptr);
  SetPcClock(choice);
  struct Restore {
    ~Restore() { SetPcClock({}); }
  } restore;
  const DosStamp clock{(21 << 9) | (9 << 5) | 8, (7 << 11) | (6 << 5) | 2};
  ASSERT_EQ(volume_->MakeDirectory({}, "DIR"), 0);
  ASSERT_EQ(WriteWhole(*volume_, {"DIR"}, "UNDATED.TXT", "u"), 0);
  NewFileInfo dated;
  dated.stamp = {0x5A21, 0x6000};
  ASSERT_EQ(WriteWhole(*volume_, {"DIR"}, "DATED.TXT", "d", dated), 0);
  std::vector<VolumeEntry> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].stamp, clock);
  ASSERT_EQ(volume_->List({"DIR"}, entries), 0);
  for (const auto& entry : entries)
    EXPECT_EQ(entry.stamp, entry.dosName == "DATED.TXT" ? dated.stamp : clock) << entry.dosName;
  // . and .. as the directory's first cluster holds them.
  const std::string image(device_->Bytes().begin(), device_->Bytes().end());
  std::size_t dot = image.find(".          \x10");
  ASSERT_NE(dot, std::string::npos);
  for (std::size_t entry : {dot, dot + 32}) {
    auto byte = [&](std::size_t n) { return static_cast<std::uint8_t>(image[entry + n]); };
    EXPECT_EQ(byte(22) | byte(23) << 8, clock.time);
    EXPECT_EQ(byte(24) | byte(25) << 8, clock.date);
  }
}

TEST_F(FatStepTest, RefusalsLeaveTheDiskAsItWas) {
  NewFileInfo locked;
  locked.attributes = attribute::kReadOnly;
  ASSERT_EQ(WriteWhole(*volume_, {}, "LOCKED.TXT", "locked", locked), 0);
  NewFileInfo hidden;
  hidden.attributes = attribute::kHidden | attribute::kSystem;
  hidden.stamp = {0x5A21, 0x6000};
  ASSERT_EQ(WriteWhole(*volume_, {}, "HIDDEN.SYS", "hidden", hidden), 0);
  ASSERT_EQ(volume_->MakeDirectory({}, "DIR"), 0);
  std::vector<std::uint8_t> before = device_->Bytes();

  std::unique_ptr<VolumeNewFile> file;
  EXPECT_EQ(volume_->CreateFile({}, "LOCKED.TXT", {}, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->CreateFile({}, "HIDDEN.SYS", {}, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->CreateFile({}, "DIR", {}, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->CreateFile({}, "BAD*NAME", {}, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->CreateFile({"NONE"}, "A.TXT", {}, file), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->MakeDirectory({}, "DIR"), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->MakeDirectory({}, "LOCKED.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->MakeDirectory({"NONE"}, "SUB"), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->RemoveFile({}, "LOCKED.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->RemoveFile({}, "MISSING.TXT"), dos_error::kNoMatch);
  EXPECT_EQ(volume_->RemoveFile({}, "DIR"), dos_error::kNoMatch);
  EXPECT_EQ(volume_->RemoveFile({"NONE"}, "A.TXT"), dos_error::kPathNotFound);
  EXPECT_EQ(device_->Bytes(), before);

  VolumeEntry entry;
  ASSERT_EQ(volume_->Find({}, "HIDDEN.SYS", entry), 0);
  EXPECT_EQ(entry.attributes, attribute::kHidden | attribute::kSystem | attribute::kArchive);
  EXPECT_EQ(entry.stamp, hidden.stamp);
  ASSERT_EQ(volume_->Find({}, "LOCKED.TXT", entry), 0);
  EXPECT_EQ(entry.attributes, attribute::kReadOnly | attribute::kArchive);
  EXPECT_NE(entry.stamp.date, 0);  // the time of the write

  // The same image on a device that cannot be written.
  MemoryDevice readOnly(device_->Bytes(), false);
  std::unique_ptr<Volume> volume;
  std::string problem;
  ASSERT_EQ(OpenFatVolume(readOnly, {}, volume, problem), 0);
  EXPECT_TRUE(volume->ReadOnly());
  EXPECT_EQ(volume->CreateFile({}, "NEW.TXT", {}, file), dos_error::kWriteProtected);
  EXPECT_EQ(volume->MakeDirectory({}, "NEW"), dos_error::kWriteProtected);
  EXPECT_EQ(volume->RemoveFile({}, "HIDDEN.SYS"), dos_error::kWriteProtected);
}

// Filled to the last cluster: the write that does not fit fails whole,
// what was written commits, and a directory has no room either.
TEST(FatFullDiskTest, FillsToTheLastClusterCleanly) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::filesystem::path image = dir / "hd.img";
  MakeImage(image, 360);
  FileDevice device(image, true);
  auto volume = OpenWritable(device);
  ASSERT_TRUE(volume);
  ASSERT_EQ(volume->MakeDirectory({}, "SUB"), 0);
  std::uint64_t freeAtStart = volume->FreeBytes();

  std::unique_ptr<VolumeNewFile> file;
  std::string tooBig = Pattern(static_cast<std::size_t>(freeAtStart) + 1, 8);
  ASSERT_EQ(volume->CreateFile({"SUB"}, "TOOBIG.BIN", {}, file), 0);
  EXPECT_EQ(file->Write(tooBig.data(), tooBig.size()), kDiskFull);
  file->Abandon();
  EXPECT_EQ(volume->FreeBytes(), freeAtStart);
  EXPECT_EQ(FsckComplaints(image), "");

  std::string written;
  ASSERT_EQ(volume->CreateFile({"SUB"}, "FILL.BIN", {}, file), 0);
  std::string piece = Pattern(7000, 9);
  int error = 0;
  while ((error = file->Write(piece.data(), piece.size())) == 0) written += piece;
  EXPECT_EQ(error, kDiskFull);
  while ((error = file->Write("z", 1)) == 0) written += "z";
  EXPECT_EQ(error, kDiskFull);
  ASSERT_EQ(file->Commit(), 0);
  EXPECT_EQ(volume->FreeBytes(), 0u);
  EXPECT_EQ(written.size(), freeAtStart);

  EXPECT_EQ(volume->MakeDirectory({}, "MORE"), dos_error::kMakeDirectoryFailed);
  EXPECT_EQ(WriteWhole(*volume, {}, "ONE.TXT", "1"), kDiskFull);
  ASSERT_EQ(WriteWhole(*volume, {}, "EMPTY.TXT", ""), 0);  // an empty file needs no cluster
  // SUB's one cluster of 32 entries fills with empty files; growing it needs a cluster.
  int empties = 0;
  while ((error = WriteWhole(*volume, {"SUB"}, "E" + std::to_string(empties), "")) == 0) ++empties;
  EXPECT_EQ(error, kDiskFull);
  EXPECT_EQ(empties, 32 - 3);  // ".", ".." and FILL.BIN
  EXPECT_EQ(volume->MakeDirectory({"SUB"}, "DEEPER"), dos_error::kMakeDirectoryFailed);
  ExpectDiskHolds(image, {{"::/SUB/FILL.BIN", written}, {"::/EMPTY.TXT", ""}, {"::/SUB/E28", ""}});

  ASSERT_EQ(volume->RemoveFile({"SUB"}, "FILL.BIN"), 0);
  EXPECT_EQ(volume->FreeBytes(), freeAtStart);
  ExpectDiskHolds(image, {{"::/EMPTY.TXT", ""}});
}

// The root holds a fixed number of entries: DOS says "access denied" (5)
// when they are taken, for files and directories alike; a freed slot is used again.
TEST(FatFullDiskTest, FullRootRefusesNewNames) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::filesystem::path image = dir / "hd.img";
  MakeImage(image, 1440, "-r 16");
  FileDevice device(image, true);
  auto volume = OpenWritable(device);
  ASSERT_TRUE(volume);
  Expected expected;
  int made = 0;
  std::unique_ptr<VolumeNewFile> file;
  for (;; ++made) {
    std::string name = "F" + std::to_string(made) + ".TXT";
    int error = volume->CreateFile({}, name, {}, file);
    if (error) {
      EXPECT_EQ(error, dos_error::kMakeDirectoryFailed);
      break;
    }
    ASSERT_EQ(file->Write(name.data(), name.size()), 0);
    ASSERT_EQ(file->Commit(), 0);
    expected["::/" + name] = name;
  }
  EXPECT_EQ(made, 16);
  EXPECT_EQ(volume->MakeDirectory({}, "DIR"), dos_error::kMakeDirectoryFailed);
  EXPECT_EQ(WriteWhole(*volume, {}, "F0.TXT", "replaced"), 0);  // an existing name needs no new slot
  expected["::/F0.TXT"] = "replaced";
  ASSERT_EQ(volume->RemoveFile({}, "F5.TXT"), 0);
  expected.erase("::/F5.TXT");
  ASSERT_EQ(volume->MakeDirectory({}, "DIR"), 0);
  ASSERT_EQ(WriteWhole(*volume, {"DIR"}, "IN.TXT", "in"), 0);
  expected["::/DIR/IN.TXT"] = "in";
  ExpectDiskHolds(image, expected);
}

}  // namespace
}  // namespace kt::test
