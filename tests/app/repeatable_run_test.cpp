// Runs under one standing clock leave the same bytes: two installations,
// upgrades or runs into a full disk, into images made by kt-make-hdd-image
// (raw, or VHD files that grow as they are written), into FAT32 or into
// folders, at different host times, are identical down to every host time
// stamp; under another clock only the stamps and the serial numbers
// differ, and each stamp is that clock's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

// SOURCE_DATE_EPOCH for kt-make-hdd-image and kt-install, then unset.
class SourceDateEpoch {
 public:
  explicit SourceDateEpoch(const char* seconds) { setenv("SOURCE_DATE_EPOCH", seconds, 1); }
  ~SourceDateEpoch() { unsetenv("SOURCE_DATE_EPOCH"); }
};

// Every entry under root, root itself included: name, kind, permission
// bits, host time to the nanosecond, and a file's bytes.
std::string FolderListing(const fs::path& root) {
  std::string listing;
  auto add = [&listing](const fs::path& path, const std::string& name) {
    struct stat status {};
    lstat(path.c_str(), &status);
    listing += name + (S_ISDIR(status.st_mode) ? "/" : "") + " mode " +
               std::to_string(status.st_mode & 07777) + " time " + std::to_string(status.st_mtim.tv_sec) +
               "." + std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) listing += " bytes " + ReadFile(path);
    listing += "\n";
  };
  add(root, ".");
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) add(path, fs::relative(path, root).string());
  return listing;
}

// The first line where two listings part, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  std::size_t start = a.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return a.substr(start, a.find('\n', at) - start).substr(0, 200) + "\n  against\n" +
         b.substr(start, b.find('\n', at) - start).substr(0, 200);
}

// Image: made by kt-make-hdd-image; Fat32: one FAT32 file system by
// mkfs.fat, copied for each run.
enum class Medium { Folder, Image, DynamicVhd, Fat32 };
enum class Run { NewInstallation, Upgrade, FullDisk };

struct RepeatCase {
  const char* name;
  Medium medium;
  Run run;
};

class RepeatedRun : public ::testing::TestWithParam<RepeatCase> {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
    const RepeatCase& c = GetParam();
    floppies_ = JoinCommas(DemoDisks());
    keys_ = kWholeInstallation;
    if (c.run == Run::Upgrade) {
      keys_ = ReadFile(fs::path(KT_SOURCE_DIR) / "docs/keys/upgrade.keys");
      earlier_ = dir_ / "earlier/KT";
      ShellResult made =
          RunShell(Quote(KT_MAKE_DEMO_SET_BINARY) + " --earlier-version " + Quote(earlier_.string()));
      ASSERT_EQ(made.status, 0) << made.output;
      WriteFile(earlier_ / "CUSTOMER.DBF", "the user's data\r\n");
    }
    if (c.medium == Medium::Fat32) {
      ShellResult made =
          RunShell("mkfs.fat -F 32 -s 1 -i 1A2B3C4D -C " + Quote((dir_ / "fat32.img").string()) + " 66000");
      ASSERT_EQ(made.status, 0) << made.output;
    }
    if (c.run == Run::FullDisk && c.medium != Medium::Folder) {
      // The demo set fits the smallest image: a set of a few megabytes.
      if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
      floppies_ = JoinCommas(MakeArchiveSet(dir_ / "set", std::size_t{1} << 20));
    }
  }

  // One run in its own folder under dir_: what it left (the image's or the
  // folder's listing) and its exit status.
  std::string RunOnce(const std::string& name, int& status) {
    const RepeatCase& c = GetParam();
    fs::path at = dir_ / name;
    fs::create_directories(at);
    std::vector<std::string> arguments = {"--floppy", "A=" + floppies_};
    fs::path c_drive;
    if (c.medium == Medium::Fat32) {
      fs::copy_file(dir_ / "fat32.img", at / "c.img");
      c_drive = at / "c.img";
    } else if (c.medium != Medium::Folder) {
      std::string flags = c.run == Run::FullDisk ? "--fat12" : "";
      if (c.medium == Medium::DynamicVhd) flags += " --vhd dynamic";
      FatImage image = MakeHardDiskImage(at / "c.img", c.run == Run::FullDisk ? 5 : 32, flags);
      if (c.run == Run::Upgrade) CopyIn(image, earlier_);
      c_drive = image.file;
    } else {
      c_drive = at / "C";
      fs::create_directories(c_drive);
      if (c.run == Run::Upgrade) {
        EXPECT_EQ(RunShell("cp -a " + Quote(earlier_.string()) + " " + Quote(c_drive.string())).status, 0);
      }
      if (c.run == Run::FullDisk) arguments.insert(arguments.end(), {"--free", "C=6000"});
      // What the run finds, the same for both runs.
      fs::last_write_time(c_drive, fs::file_time_type{});
    }
    arguments.insert(arguments.end(), {"--hdd", "C=" + c_drive.string()});
    RunResult run = RunKtInstall(arguments, keys_, at);
    status = run.exitStatus;
    if (c.run == Run::FullDisk) {
      // The failure ending, or a fatal error where a copy filled the disk.
      EXPECT_TRUE(run.exitStatus == 1 || run.exitStatus == 2) << run.exitStatus << run.screenText;
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
    }
    return c.medium == Medium::Folder ? FolderListing(c_drive) : ReadFile(c_drive);
  }

  TempDir dir_;
  std::string floppies_;
  std::string keys_;
  fs::path earlier_;
};

TEST_P(RepeatedRun, UnderOneClockLeavesTheSameBytes) {
  SourceDateEpoch clock("760000001");
  int firstStatus = -1, secondStatus = -1;
  const std::string first = RunOnce("first", firstStatus);
  // Past DOS's two seconds, so that a stamp from the host's clock shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string second = RunOnce("second", secondStatus);
  EXPECT_EQ(firstStatus, secondStatus);
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == second) << FirstDifference(first, second);
}

INSTANTIATE_TEST_SUITE_P(Runs, RepeatedRun,
                         ::testing::Values(RepeatCase{"NewOnImage", Medium::Image, Run::NewInstallation},
                                           RepeatCase{"NewInFolder", Medium::Folder, Run::NewInstallation},
                                           RepeatCase{"UpgradeOnImage", Medium::Image, Run::Upgrade},
                                           RepeatCase{"UpgradeInFolder", Medium::Folder, Run::Upgrade},
                                           RepeatCase{"FullImage", Medium::Image, Run::FullDisk},
                                           RepeatCase{"NewOnDynamicVhd", Medium::DynamicVhd,
                                                      Run::NewInstallation},
                                           RepeatCase{"FullDynamicVhd", Medium::DynamicVhd, Run::FullDisk},
                                           RepeatCase{"NewOnFat32", Medium::Fat32, Run::NewInstallation},
                                           RepeatCase{"FullFolder", Medium::Folder, Run::FullDisk}),
                         [](const auto& item) { return std::string(item.param.name); });

// Another clock: the images differ only in the serial numbers the maker
// derives from it and in the stamps of directory entries, and each stamp
// that differs is the clock's own.
TEST(RepeatedRunClocks, AnotherClockChangesOnlyTheStamps) {
  std::string missing = MissingImageTools();
  if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
  TempDir dir;
  struct Clock {
    const char* option;
    std::uint16_t date, time;  // as DOS packs it
  } clocks[] = {{"1994-01-31T07:06:40", (14 << 9) | (1 << 5) | 31, (7 << 11) | (6 << 5) | 20},
                {"2031-11-05T23:59:58", (51 << 9) | (11 << 5) | 5, (23 << 11) | (59 << 5) | 29}};
  std::string images[2];
  std::uint64_t offset = 0;
  for (int k = 0; k < 2; ++k) {
    fs::path at = dir / std::to_string(k);
    fs::create_directories(at);
    ShellResult made = RunShell(Quote(KT_MAKE_HDD_IMAGE_BINARY) + " " + Quote((at / "c.img").string()) +
                                " 32 --clock " + clocks[k].option);
    ASSERT_EQ(made.status, 0) << made.output;
    offset = FileSystemOffset(at / "c.img");
    RunResult run = RunKtInstall({"--clock", clocks[k].option, "--floppy", "A=" + JoinCommas(DemoDisks()),
                                  "--hdd", "C=" + (at / "c.img").string()},
                                 kWholeInstallation, at);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
    images[k] = ReadFile(at / "c.img");
  }
  ASSERT_EQ(images[0].size(), images[1].size());
  const std::size_t serials[] = {440, 441, 442, 443, offset + 39, offset + 40, offset + 41, offset + 42};
  std::set<std::size_t> entries;  // the directory entries whose stamps differ
  for (std::size_t at = 0; at < images[0].size(); ++at) {
    if (images[0][at] == images[1][at] ||
        std::find(std::begin(serials), std::end(serials), at) != std::end(serials))
      continue;
    std::size_t field = (at - offset) % 32;
    // The stamp, and the creation time, creation date and access date it fills.
    EXPECT_TRUE((field >= 14 && field <= 19) || (field >= 22 && field <= 25))
        << "byte " << at << " differs outside a stamp";
    entries.insert(at - field);
  }
  std::set<std::string> names;
  for (std::size_t entry : entries) {
    names.insert(images[0].substr(entry, 11));
    for (int k = 0; k < 2; ++k) {
      auto byte = [&](std::size_t n) { return static_cast<std::uint8_t>(images[k][entry + n]); };
      EXPECT_EQ(byte(22) | byte(23) << 8, clocks[k].time) << images[0].substr(entry, 11);
      EXPECT_EQ(byte(24) | byte(25) << 8, clocks[k].date) << images[0].substr(entry, 11);
      EXPECT_EQ(byte(14) | byte(15) << 8, clocks[k].time) << images[0].substr(entry, 11);
      EXPECT_EQ(byte(16) | byte(17) << 8, clocks[k].date) << images[0].substr(entry, 11);
      EXPECT_EQ(byte(18) | byte(19) << 8, clocks[k].date) << images[0].substr(entry, 11);
    }
  }
  // The directories the run made, and their own entries.
  EXPECT_EQ(names, (std::set<std::string>{"KT         ", "SAMPLES    ", ".          ", "..         "}));
}

}  // namespace
}  // namespace kt::test
