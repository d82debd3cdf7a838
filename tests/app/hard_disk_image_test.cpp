// Whole installations into hard-disk images, judged by other programs:
// fsck.fat finds nothing wrong, mtools reads back what the same run puts
// in a folder, DOSBox runs the result; installations and upgrades killed
// at any moment leave only whole files, and a signal the program may catch
// leaves the image sound at once; a full image ends as a full disk does;
// an image in use, given twice, or of a file system the PC cannot read is
// refused before the run.
#include "platform/drives/hard_disk/hard_disk_image.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Up to the directory name, the answer to "\KT already exists" (2: put it
// there anyway), then the rest of a whole installation.
constexpr char kUpToDirectory[] = "<Enter><Enter><Enter><Enter>C<Enter><Enter>";
constexpr char kAfterDirectory[] = "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";

std::string ImageBytes(const fs::path& file, std::uint64_t from, std::uint64_t count) {
  std::string bytes = ReadFile(file);
  return bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

class HardDiskImageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
  }

  RunResult Install(const std::string& floppies, const fs::path& hardDisk, const std::string& keys,
                    char drive = 'C') {
    return RunKtInstall(
        {"--floppy", "A=" + floppies, "--hdd", std::string(1, drive) + "=" + hardDisk.string()}, keys,
        dir_.path());
  }

  // C:\KT as mtools reads it from the image.
  FileTree TreeOnImage(const FatImage& image, const std::string& into) {
    std::string report;
    fs::path kt = CopyOut(image, "KT", dir_ / into, &report);
    EXPECT_FALSE(kt.empty()) << "mcopy: " << report;
    return ReadTree(kt);
  }

  // The same keys into a folder: what the image must hold.
  FileTree FolderInstallation(const std::string& floppies, const std::string& keys, const std::string& name,
                              char drive = 'C') {
    fs::path c = dir_ / name;
    fs::create_directories(c);
    RunResult run = Install(floppies, c, keys, drive);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
    return ReadTree(c / "KT");
  }

  TempDir dir_;
};

struct NewInstallationCase {
  const char* name;
  int megabytes;
  const char* flags;
  bool floppyImages;
};

class NewInstallation : public HardDiskImageRun, public ::testing::WithParamInterface<NewInstallationCase> {};

TEST_P(NewInstallation, IsCleanAndEqualsTheFolderInstallation) {
  const NewInstallationCase& layout = GetParam();
  const std::string folders = JoinCommas(DemoDisks());
  const FileTree expected = FolderInstallation(folders, kWholeInstallation, "folder-C");

  FatImage image = MakeHardDiskImage(dir_ / "c.img", layout.megabytes, layout.flags);
  const auto size = fs::file_size(image.file);
  const std::string before = ImageBytes(image.file, 0, image.offset);
  std::string floppies = folders;
  if (layout.floppyImages) {
    fs::create_directories(dir_ / "floppies");
    floppies = JoinCommas(MakeFloppyImages(DemoDisks(), dir_ / "floppies"));
  }

  RunResult run = Install(floppies, image.file, kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_FALSE(fs::exists(image.file.string() + "-journal")) << "the journal outlives the run";
  EXPECT_EQ(fs::file_size(image.file), size);
  EXPECT_TRUE(ImageBytes(image.file, 0, image.offset) == before) << "bytes before the partition changed";
  EXPECT_EQ(FsckProblems(image), "");

  const FileTree installed = TreeOnImage(image, "read-back");
  EXPECT_EQ(TreeDifferences(expected, installed, true), "");
  ExpectDemoInstalled(dir_ / "read-back");
}

INSTANTIATE_TEST_SUITE_P(Layouts, NewInstallation,
                         ::testing::Values(NewInstallationCase{"Fat16WithMbr", 32, "", false},
                                           NewInstallationCase{"Fat16Superfloppy", 32, "--superfloppy",
                                                               false},
                                           NewInstallationCase{"Fat12WithMbr", 8, "--fat12", false},
                                           NewInstallationCase{"FromFloppyImages", 32, "", true}),
                         [](const auto& item) { return std::string(item.param.name); });

// After installing into a raw image the host line gives the mtools
// command that lists the installation; run as written, it does. A VHD's
// disk is no file mtools reads, and gets none.
TEST_F(HardDiskImageRun, TheHostLineGivesTheCommandThatReadsItBack) {
  const struct {
    const char* name;
    const char* flags;
    char drive;
    bool readBack;
  } kCases[] = {
      {"partition", "", 'C', true},
      {"superfloppy", "--superfloppy", 'C', true},
      {"logical drive", "--logical 8", 'D', true},
      {"dynamic VHD", "--vhd dynamic", 'C', false},
  };
  WriteFile(dir_ / "keys.txt", kWholeInstallation);
  std::string onD = kWholeInstallation;
  onD.replace(onD.find("C<Enter>"), 1, "D");
  WriteFile(dir_ / "keys-d.txt", onD);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "pc.img");
    MakeHardDiskImage(dir_ / "pc.img", 40, c.flags);
    ShellResult run = RunShell("cd " + Quote(dir_.path().string()) + " && " + Quote(KT_INSTALL_BINARY) +
                               " --keys " + (c.drive == 'D' ? "keys-d.txt" : "keys.txt") + " --floppy A=" +
                               Quote(JoinCommas(DemoDisks())) + " --hdd C=pc.img 2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string line = std::string("Installed: ") + c.drive + ":\\KT is pc.img";
    ASSERT_EQ(run.output.rfind(line, 0), 0u) << run.output;
    const auto at = run.output.find(", read back with ");
    if (!c.readBack) {
      EXPECT_EQ(at, std::string::npos) << run.output;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string command = run.output.substr(at + 17, run.output.find('\n') - at - 17);
    EXPECT_EQ(command.rfind("mdir -i pc.img", 0), 0u) << command;
    ShellResult listed = RunShell("cd " + Quote(dir_.path().string()) + " && " + command);
    EXPECT_EQ(listed.status, 0) << command << ": " << listed.output;
    EXPECT_NE(listed.output.find("KT-FILES DOC"), std::string::npos) << command << ": " << listed.output;
    EXPECT_NE(listed.output.find("Directory for ::/KT"), std::string::npos) << listed.output;
  }
}

struct CrowdedCase {
  const char* name;
  int megabytes;
  const char* flags;
};

class CrowdedImage : public HardDiskImageRun, public ::testing::WithParamInterface<CrowdedCase> {};

// A disk in use: the user's files laid in by mtools, every other one then
// deleted, so that the free clusters lie in short runs between files that
// must stay as they are.
TEST_P(CrowdedImage, InstallsInTheGapsAndLeavesTheUsersFilesWhole) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const CrowdedCase& layout = GetParam();
  const std::string floppies = JoinCommas(MakeArchiveSet(dir_ / "set", std::size_t{256} << 10));
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");

  FatImage image = MakeHardDiskImage(dir_ / "c.img", layout.megabytes, layout.flags);
  const fs::path user = dir_ / "USER";
  fs::create_directories(user);
  std::string deletions;
  for (int k = 1; k <= 300; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", k);
    std::string content(static_cast<std::size_t>(k * 7919 % 24000 + 1), static_cast<char>('A' + k % 26));
    content.replace(0, std::min<std::size_t>(content.size(), 4), std::to_string(k));
    WriteFile(user / name, content);
    if (k % 2 == 0) deletions += " " + Quote(std::string("::/USER/") + name);
  }
  CopyIn(image, user);
  ShellResult deleted = RunShell("mdel " + image.MtoolsTarget() + deletions);
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  for (int k = 2; k <= 300; k += 2) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", k);
    fs::remove(user / name);
  }
  const FileTree userFiles = ReadTree(user);
  ASSERT_EQ(FsckProblems(image), "") << "the crowded image itself";

  RunResult run = Install(floppies, image.file, kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_EQ(FsckProblems(image), "");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image, "read-back"), true), "");
  std::string report;
  fs::path userBack = CopyOut(image, "USER", dir_ / "user-back", &report);
  ASSERT_FALSE(userBack.empty()) << report;
  EXPECT_EQ(TreeDifferences(userFiles, ReadTree(userBack), true), "");
}

INSTANTIATE_TEST_SUITE_P(Gaps, CrowdedImage,
                         ::testing::Values(CrowdedCase{"Fat12", 16, "--fat12"}, CrowdedCase{"Fat16", 32, ""}),
                         [](const auto& item) { return std::string(item.param.name); });

// The byte offset of the image's k-th DOS partition, as the PC finds it.
std::uint64_t PartitionOffset(const fs::path& image, std::size_t k) {
  std::string problem;
  auto opened = platform::OpenHardDiskImage(image.string(), problem);
  EXPECT_TRUE(opened) << problem;
  return opened && k < opened->Partitions().size() ? opened->Partitions()[k].offset : 0;
}

struct UpgradeCase {
  const char* name;
  // Names laid in in lower case: mtools keeps their case in the entries'
  // case bits; and a user's file whose name needs long-name entries.
  bool lowerCase;
  bool longNamedUserFile;
  int megabytes = 32;
  const char* flags = "";
  char drive = 'C';
  std::size_t partition = 0;  // the drive's among the image's DOS partitions
};

class Upgrade : public HardDiskImageRun, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, OverAnEarlierVersionEqualsTheFolderUpgrade) {
  const UpgradeCase& layout = GetParam();
  const fs::path earlier = dir_ / "earlier/KT";
  ShellResult made =
      RunShell(Quote(KT_MAKE_DEMO_SET_BINARY) + " --earlier-version " + Quote(earlier.string()));
  ASSERT_EQ(made.status, 0) << made.output;
  if (layout.lowerCase) {
    for (const auto& entry : fs::directory_iterator(earlier)) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      fs::rename(entry.path(), earlier / name);
    }
  }
  if (layout.longNamedUserFile) WriteFile(earlier / "Customer notes.txt", "Call before the audit\r\n");
  const std::string customer = layout.lowerCase ? "customer.dbf" : "CUSTOMER.DBF";
  std::string keys = ReadFile(fs::path(KT_SOURCE_DIR) / "docs/keys/upgrade.keys");
  const std::string::size_type drive = keys.find("Y <Enter> C <Enter>");
  ASSERT_NE(drive, std::string::npos) << "the upgrade keys changed";
  keys[drive + 10] = layout.drive;
  const std::string floppies = JoinCommas(DemoDisks());

  fs::create_directories(dir_ / "folder-C");
  ASSERT_EQ(RunShell("cp -a " + Quote(earlier.string()) + " " + Quote((dir_ / "folder-C").string())).status,
            0);
  const FileTree earlierTree = ReadTree(earlier);
  const FileTree expected = FolderInstallation(floppies, keys, "folder-C", layout.drive);
  ASSERT_TRUE(expected.count(customer)) << "the folder upgrade lost the user's data";

  FatImage blank = MakeHardDiskImage(dir_ / "c.img", layout.megabytes, layout.flags);
  FatImage image{blank.file, PartitionOffset(blank.file, layout.partition)};
  CopyIn(image, earlier);
  ASSERT_EQ(TreeDifferences(earlierTree, TreeOnImage(image, "laid-in"), true), "");

  RunResult run = Install(floppies, image.file, keys);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_EQ(FsckProblems(image), "");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image, "read-back"), true), "");
}

INSTANTIATE_TEST_SUITE_P(EarlierVersions, Upgrade,
                         ::testing::Values(UpgradeCase{"AsLaidOut", false, false},
                                           UpgradeCase{"LowerCaseBesideALongName", true, true},
                                           UpgradeCase{"OnALogicalD", false, false, 96, "--logical 48", 'D',
                                                       1},
                                           UpgradeCase{"OnFat32", true, true, 64, "--fat32", 'C', 0}),
                         [](const auto& item) { return std::string(item.param.name); });

struct DosboxCase {
  const char* name;
  int megabytes;
  const char* flags;
};

class Dosbox : public HardDiskImageRun, public ::testing::WithParamInterface<DosboxCase> {};

// DOSBox takes hard-disk images with an MBR only (a superfloppy is "Can't
// create drive from file"); its geometry comes from the partition table.
TEST_P(Dosbox, RunsTheInstalledKtBatFromTheImage) {
  if (!HaveProgram("dosbox")) GTEST_SKIP() << "needs the package: dosbox";
  FatImage image = MakeHardDiskImage(dir_ / "c.img", GetParam().megabytes, GetParam().flags);
  RunResult run = Install(JoinCommas(DemoDisks()), image.file, kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;

  // The output goes to a host folder as D:, so that DOSBox writes nothing
  // into the image; COMMAND /C, since DOS redirects no batch file by itself.
  fs::create_directories(dir_ / "host");
  WriteFile(dir_ / "dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount d \"" +
                                      (dir_ / "host").string() + "\"\nimgmount c \"" + image.file.string() +
                                      "\" -t hdd -fs fat > D:\\MOUNT.TXT\nc:\ncd \\KT\n"
                                      "command /c KT > D:\\OUT.TXT\nexit\n");
  ShellResult dosbox =
      RunShell("cd " + Quote(dir_.path().string()) +
                   " && HOME=. SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf",
               60);
  ASSERT_EQ(dosbox.status, 0) << dosbox.output;
  EXPECT_NE(ReadFile(dir_ / "host/MOUNT.TXT").find("Drive C is mounted"), std::string::npos)
      << ReadFile(dir_ / "host/MOUNT.TXT");
  EXPECT_EQ(ReadFile(dir_ / "host/OUT.TXT"),
            "KESTREL TALLYBOOK 4.0\r\n"
            "Demo installation is working\r\n"
            "Program files, data files and FoxPro run-time are in place\r\n");
}

INSTANTIATE_TEST_SUITE_P(Images, Dosbox,
                         ::testing::Values(DosboxCase{"Fat16", 32, ""}, DosboxCase{"Fat12", 8, "--fat12"}),
                         [](const auto& item) { return std::string(item.param.name); });

// What a stopped run may leave in C:\KT: files of the full installation
// and the archives it copies there before expanding them, all whole.
std::string UnwholeFiles(const FileTree& allowed, const FileTree& left) {
  std::string problems;
  for (const auto& [name, file] : left) {
    auto whole = allowed.find(name);
    if (whole == allowed.end())
      problems += name + ": a name no full run leaves\n";
    else if (whole->second.bytes != file.bytes)
      problems += name + ": " + std::to_string(file.bytes.size()) + " of " +
                  std::to_string(whole->second.bytes.size()) + " bytes, or other bytes\n";
  }
  return problems;
}

FileTree WithArchives(FileTree tree, const std::vector<fs::path>& disks) {
  for (const auto& disk : disks)
    for (const auto& entry : fs::directory_iterator(disk))
      if (entry.path().extension() == ".EXE")
        tree["KT/" + entry.path().filename().string()] = {ReadFile(entry.path()), 0};
  return tree;
}

// Prefixes each name with "KT/", as UnwholeFiles and WithArchives see C:.
FileTree UnderKt(const FileTree& tree) {
  FileTree prefixed;
  for (const auto& [name, file] : tree) prefixed["KT/" + name] = file;
  return prefixed;
}

// The journal's size, -1 when there is none.
std::intmax_t JournalSize(const fs::path& journal) {
  std::error_code error;
  auto size = fs::file_size(journal, error);
  return error ? -1 : static_cast<std::intmax_t>(size);
}

struct Watched {
  int status = -1;
  int steps = 0;  // times the journal filled with a step's originals
};
// Watches the journal while the child runs; at the killAt-th step (0:
// never) waits extra, then sends it the signal.
Watched WatchJournal(pid_t child, const fs::path& journal, int killAt, std::chrono::microseconds extra,
                     int signal = SIGKILL) {
  Watched watched;
  bool filled = false;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      watched.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return watched;
    }
    bool now = JournalSize(journal) > 0;
    if (now && !filled && ++watched.steps == killAt) {
      std::this_thread::sleep_for(extra);
      kill(child, signal);
    }
    filled = now;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

struct SweepCase {
  const char* name;
  int megabytes;
  const char* flags;
  char drive;             // where KT goes: C: the primary, D: the first logical drive
  std::size_t partition;  // its place among the image's DOS partitions
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

class KillSweep : public HardDiskImageRun, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(KillSweep, KilledAtAnyMomentLeavesOnlyWholeFilesAndARerunCompletes) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const SweepCase& layout = GetParam();
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const std::string upToDirectory =
      "<Enter><Enter><Enter><Enter>" + std::string(1, layout.drive) + "<Enter><Enter>";
  const std::string wholeKeys = upToDirectory + kAfterDirectory;
  const FileTree expected = FolderInstallation(floppies, wholeKeys, "folder-C", layout.drive);
  const FileTree allowed = WithArchives(UnderKt(expected), disks);
  WriteFile(dir_ / "install.keys", wholeKeys);
  WriteFile(dir_ / "nothing.keys", "");

  FatImage blank = MakeHardDiskImage(dir_ / "blank.img", layout.megabytes, layout.flags);
  FatImage image{dir_ / "c.img", PartitionOffset(blank.file, layout.partition)};
  // The partitions before the one written, byte for byte as they were.
  const std::string before = ImageBytes(blank.file, 0, image.offset);
  const std::vector<std::string> arguments = {"--floppy", "A=" + floppies, "--hdd",
                                              "C=" + image.file.string()};
  const fs::path journal = image.file.string() + "-journal";

  // The whole run's duration (the quicker of two, the first being cold)
  // and its number of journaled steps, from runs that must succeed.
  Watched whole;
  Clock::duration duration = Clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    fs::copy_file(blank.file, image.file, fs::copy_options::overwrite_existing);
    Clock::time_point start = Clock::now();
    whole = WatchJournal(StartKtInstall(arguments, dir_ / "install.keys", dir_.path()), journal, 0, {});
    duration = std::min(duration, Clock::now() - start);
    ASSERT_EQ(whole.status, 0);
  }
  ASSERT_GT(whole.steps, 8) << "too few journaled steps to choose from";
  ASSERT_EQ(TreeDifferences(expected, TreeOnImage(image, "whole"), false), "");

  // Twenty points: twelve moments spread over the run, and eight steps
  // spread over its steps, killed as the journal fills (its originals
  // being written) or a little later (the step going in place).
  struct KillPoint {
    Clock::duration delay{};
    int step = 0;
    std::chrono::microseconds extra{};
  };
  std::vector<KillPoint> points;
  for (int k = 1; k <= 12; ++k) points.push_back({duration * k / 14, 0, {}});
  for (int k = 1; k <= 8; ++k)
    points.push_back({{}, whole.steps * k / 9, std::chrono::microseconds(k % 2 ? 0 : 300)});

  int killed = 0, rolledBack = 0, rawClean = 0;
  std::string pointsHit;
  for (const KillPoint& point : points) {
    const std::string where =
        point.step
            ? "step " + std::to_string(point.step) + " + " + std::to_string(point.extra.count()) + " us"
            : std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(point.delay).count()) +
                  " ms";
    SCOPED_TRACE("killed at " + where);
    fs::copy_file(blank.file, image.file, fs::copy_options::overwrite_existing);
    pid_t child = StartKtInstall(arguments, dir_ / "install.keys", dir_.path());
    int status;
    if (point.step) {
      status = WatchJournal(child, journal, point.step, point.extra).status;
    } else {
      std::this_thread::sleep_for(point.delay);
      kill(child, SIGKILL);
      status = WaitForExit(child);
    }
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    if (status != 0) ++killed;
    pointsHit += where + (status ? "" : " (had ended)") + "; ";

    // A step's journal left behind is rolled back by the next run that
    // opens the image; one that reads no key writes nothing else.
    SCOPED_TRACE("journal left: " + std::to_string(JournalSize(journal)) + " bytes");
    if (JournalSize(journal) > 0) {
      ++rolledBack;
      if (FsckProblems(image).empty()) ++rawClean;
      ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "nothing.keys", dir_.path())), 4);
      EXPECT_FALSE(fs::exists(journal)) << "the rollback left its journal";
    } else {
      // No step in flight: the image is sound as it stands.
      ++rawClean;
    }
    EXPECT_EQ(FsckProblems(image), "");
    const bool made = ExistsOnImage(image, "KT");
    if (made) {
      fs::remove_all(dir_ / "left");
      EXPECT_EQ(UnwholeFiles(allowed, UnderKt(TreeOnImage(image, "left"))), "");
    }

    // Done again from where it stopped.
    WriteFile(dir_ / "again.keys", upToDirectory + (made ? "2" : "") + kAfterDirectory);
    ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "again.keys", dir_.path())), 0);
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_TRUE(ImageBytes(image.file, 0, image.offset) == before) << "a partition before it changed";
    fs::remove_all(dir_ / "again");
    EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image, "again"), false), "");
  }
  std::printf(
      "kill sweep: a whole run %lld ms with %d journaled steps; %d of %zu runs killed, %d left a step to "
      "roll back, %d images sound before any rollback\n  points: %s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()),
      whole.steps, killed, points.size(), rolledBack, rawClean, pointsHit.c_str());
  EXPECT_GE(killed, static_cast<int>(points.size()) / 2) << "most kills came after the run had ended";
}

INSTANTIATE_TEST_SUITE_P(Layouts, KillSweep,
                         ::testing::Values(SweepCase{"Fat16", 64, "", 'C', 0},
                                           SweepCase{"LogicalDrive", 96, "--logical 48", 'D', 1},
                                           SweepCase{"Fat32", 64, "--fat32", 'C', 0}),
                         [](const auto& item) { return std::string(item.param.name); });

// A moment to stop a run at: a time after its start, or the step-th time
// the journal fills (and extra later).
struct StopPoint {
  Clock::duration delay{};
  int step = 0;
  std::chrono::microseconds extra{};

  std::string Describe() const {
    return step
               ? "step " + std::to_string(step) + " + " + std::to_string(extra.count()) + " us"
               : std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + " ms";
  }
};

// Sends the running child the signal at the point; its status.
int StopAt(pid_t child, const fs::path& journal, const StopPoint& point, int signal) {
  if (point.step) return WatchJournal(child, journal, point.step, point.extra, signal).status;
  std::this_thread::sleep_for(point.delay);
  kill(child, signal);
  return WaitForExit(child);
}

struct WholeRun {
  Clock::duration duration = Clock::duration::max();  // the quicker of two, the first being cold
  int steps = 0;                                      // journaled steps
};
// Two whole runs, each into a fresh copy of start, that must succeed.
WholeRun MeasureWholeRun(const fs::path& start, const fs::path& image,
                         const std::vector<std::string>& arguments, const fs::path& keys,
                         const fs::path& workDir) {
  WholeRun whole;
  for (int run = 0; run < 2; ++run) {
    fs::copy_file(start, image, fs::copy_options::overwrite_existing);
    Clock::time_point begin = Clock::now();
    Watched watched =
        WatchJournal(StartKtInstall(arguments, keys, workDir), image.string() + "-journal", 0, {});
    whole.duration = std::min(whole.duration, Clock::now() - begin);
    whole.steps = watched.steps;
    EXPECT_EQ(watched.status, 0);
  }
  return whole;
}

// Each file left that is not, byte for byte, the file of that name in one
// of the trees.
std::string NotWholeInAny(std::initializer_list<const FileTree*> wholes, const FileTree& left) {
  std::string problems;
  for (const auto& [name, file] : left) {
    bool whole = false, known = false;
    for (const FileTree* tree : wholes) {
      auto other = tree->find(name);
      known = known || other != tree->end();
      whole = whole || (other != tree->end() && other->second.bytes == file.bytes);
    }
    if (!whole)
      problems +=
          name + (known ? ": " + std::to_string(file.bytes.size()) + " bytes, none of the whole versions\n"
                        : ": a name no full run leaves\n");
  }
  return problems;
}

// Names on the image outside C:\KT, and host files beside the image but
// its journal: what only a temporary or a stray write leaves.
std::string StrayNames(const FatImage& image) {
  std::string stray;
  for (const std::string& name : NamesOnImage(image))
    if (name.rfind("::/KT/", 0) != 0) stray += name + " on the image\n";
  for (const auto& entry : fs::directory_iterator(image.file.parent_path()))
    if (entry.path() != image.file && entry.path() != image.file.string() + "-journal")
      stray += entry.path().filename().string() + " beside the image\n";
  return stray;
}

// The clean-up deletes the earlier program files, then the copies and the
// expansions write over the earlier version's own copies of some files:
// stopped anywhere, each file is the earlier one or the upgraded one, whole.
TEST_F(HardDiskImageRun, UpgradeKilledAtAnyMomentLeavesEarlierOrUpgradedFilesAndARerunCompletes) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const fs::path earlier = dir_ / "earlier/KT";
  ShellResult made =
      RunShell(Quote(KT_MAKE_DEMO_SET_BINARY) + " --earlier-version " + Quote(earlier.string()));
  ASSERT_EQ(made.status, 0) << made.output;
  // The earlier version's own read file and data files that the new set
  // brings again: two shorter than the new ones, one longer, one in a
  // subdirectory.
  const char* const kReplaced[] = {"KT/KT-READ.ME", "KT/K1TX0001.DBF", "KT/DATA/K1RN0001.BIN"};
  fs::create_directories(earlier / "DATA");
  WriteFile(earlier / "KT-READ.ME", "Version 3.2 notes\r\n");
  WriteFile(earlier / "K1TX0001.DBF", std::string(std::size_t{3} << 20, 'E'));
  WriteFile(earlier / "DATA/K1RN0001.BIN", std::string(5000, 'R'));
  const std::string upgradeKeys = ReadFile(fs::path(KT_SOURCE_DIR) / "docs/keys/upgrade.keys");
  WriteFile(dir_ / "upgrade.keys", upgradeKeys);
  WriteFile(dir_ / "nothing.keys", "");

  fs::create_directories(dir_ / "folder-C");
  ASSERT_EQ(RunShell("cp -a " + Quote(earlier.string()) + " " + Quote((dir_ / "folder-C").string())).status,
            0);
  const FileTree earlierTree = UnderKt(ReadTree(earlier));
  const FileTree expected = UnderKt(FolderInstallation(floppies, upgradeKeys, "folder-C"));
  for (const char* name : kReplaced)
    ASSERT_TRUE(expected.count(name) && expected.at(name).bytes != earlierTree.at(name).bytes)
        << name << ": the folder upgrade did not write it anew";
  ASSERT_FALSE(expected.count("KT/FOXPRUN.EXE")) << "the folder upgrade kept the earlier run-time";
  const FileTree upgraded = WithArchives(expected, disks);

  FatImage base = MakeHardDiskImage(dir_ / "base.img", 64);
  CopyIn(base, earlier);
  fs::create_directories(dir_ / "disk");
  FatImage image{dir_ / "disk/c.img", base.offset};
  const std::vector<std::string> arguments = {"--floppy", "A=" + floppies, "--hdd",
                                              "C=" + image.file.string()};
  const fs::path journal = image.file.string() + "-journal";
  const WholeRun whole =
      MeasureWholeRun(base.file, image.file, arguments, dir_ / "upgrade.keys", dir_.path());
  ASSERT_EQ(TreeDifferences(expected, UnderKt(TreeOnImage(image, "whole")), false), "");

  // A dozen points: five in the clean-up, which deletes one file a step
  // (after a first step of its own), killed as the journal fills or a
  // little later; four steps and three moments spread over the rest.
  int deletions = 0;
  for (const auto& [name, file] : earlierTree) deletions += expected.count(name) ? 0 : 1;
  ASSERT_GT(whole.steps, deletions + 8) << "too few journaled steps after the clean-up";
  std::vector<StopPoint> points;
  for (int k = 0; k < 5; ++k)
    points.push_back({{}, 1 + deletions * k / 4, std::chrono::microseconds(k % 2 ? 300 : 0)});
  for (int k = 1; k <= 4; ++k)
    points.push_back({{},
                      deletions + 1 + (whole.steps - deletions - 1) * k / 5,
                      std::chrono::microseconds(k % 2 ? 0 : 300)});
  for (int k = 1; k <= 3; ++k) points.push_back({whole.duration * k / 4, 0, {}});

  WriteFile(dir_ / "again.keys", std::string(kUpToDirectory) + "2" + kAfterDirectory);
  int killed = 0, rolledBack = 0, midCleanUp = 0, runTimeGone = 0;
  std::string pointsHit;
  for (const StopPoint& point : points) {
    SCOPED_TRACE("killed at " + point.Describe());
    fs::copy_file(base.file, image.file, fs::copy_options::overwrite_existing);
    int status =
        StopAt(StartKtInstall(arguments, dir_ / "upgrade.keys", dir_.path()), journal, point, SIGKILL);
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    if (status != 0) ++killed;
    pointsHit += point.Describe() + (status ? "" : " (had ended)") + "; ";

    // A journal left, full or empty, goes when the image is next opened.
    SCOPED_TRACE("journal left: " + std::to_string(JournalSize(journal)) + " bytes");
    if (JournalSize(journal) > 0) ++rolledBack;
    if (fs::exists(journal)) {
      ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "nothing.keys", dir_.path())), 4);
      EXPECT_FALSE(fs::exists(journal)) << "the rollback left its journal";
    }
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_EQ(StrayNames(image), "");
    fs::remove_all(dir_ / "left");
    const FileTree left = UnderKt(TreeOnImage(image, "left"));
    EXPECT_EQ(NotWholeInAny({&earlierTree, &upgraded}, left), "");

    FileTree expectedAgain = expected;
    if (!ExistsOnImage(image, "KT/FOXPRUN.EXE")) {
      // The run-time deleted, the directory is no earlier version to the
      // installer: the upgrade is refused, a new installation into the
      // directory completes the work. Earlier program files the killed
      // run had not deleted yet stay through it; the archives it copied go.
      bool earlierProgramLeft = false;
      for (const auto& [name, file] : left) {
        if (!expected.count(name) && earlierTree.count(name)) {
          expectedAgain[name] = file;
          earlierProgramLeft = true;
        }
      }
      ++runTimeGone;
      midCleanUp += earlierProgramLeft ? 1 : 0;
      ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "upgrade.keys", dir_.path())), 1);
      EXPECT_EQ(FsckProblems(image), "");
      ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "again.keys", dir_.path())), 0);
    } else {
      ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "upgrade.keys", dir_.path())), 0);
    }
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_EQ(StrayNames(image), "");
    EXPECT_FALSE(fs::exists(journal)) << "the rerun left a journal";
    fs::remove_all(dir_ / "again");
    EXPECT_EQ(TreeDifferences(expectedAgain, UnderKt(TreeOnImage(image, "again")), false), "");
  }
  std::printf(
      "upgrade kill sweep: a whole run %lld ms with %d journaled steps, %d deletions; %d of %zu runs "
      "killed, %d left a step to roll back, %d had deleted the run-time (%d of them mid-clean-up)\n"
      "  points: %s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole.duration).count()),
      whole.steps, deletions, killed, points.size(), rolledBack, runTimeGone, midCleanUp, pointsHit.c_str());
  EXPECT_GE(killed, static_cast<int>(points.size()) - 2) << "kills came after the run had ended";
}

class EndingSignal : public HardDiskImageRun, public ::testing::WithParamInterface<int> {};

// A signal the program may catch ends it with 128 + the signal; what it
// leaves needs no later run: the image is sound at once, no step is left
// half in place, and each file on it is whole.
TEST_P(EndingSignal, EndsTheRunWithTheImageSoundAtOnceAndARerunCompletes) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const int signal = GetParam();
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");
  const FileTree allowed = WithArchives(UnderKt(expected), disks);
  WriteFile(dir_ / "install.keys", kWholeInstallation);

  FatImage blank = MakeHardDiskImage(dir_ / "blank.img", 64);
  fs::create_directories(dir_ / "disk");
  FatImage image{dir_ / "disk/c.img", blank.offset};
  const std::vector<std::string> arguments = {"--floppy", "A=" + floppies, "--hdd",
                                              "C=" + image.file.string()};
  const fs::path journal = image.file.string() + "-journal";
  const WholeRun whole =
      MeasureWholeRun(blank.file, image.file, arguments, dir_ / "install.keys", dir_.path());
  ASSERT_GT(whole.steps, 8) << "too few journaled steps to choose from";

  // Five points: three steps, as the journal fills and while the step goes
  // in place, and two moments.
  std::vector<StopPoint> points;
  for (int k = 1; k <= 3; ++k)
    points.push_back({{}, whole.steps * k / 4, std::chrono::microseconds(k == 2 ? 0 : 150 * k)});
  for (int k = 1; k <= 2; ++k) points.push_back({whole.duration * k / 3, 0, {}});

  int stopped = 0, journalsLeft = 0;
  std::string pointsHit;
  for (const StopPoint& point : points) {
    SCOPED_TRACE("signalled at " + point.Describe());
    fs::copy_file(blank.file, image.file, fs::copy_options::overwrite_existing);
    int status =
        StopAt(StartKtInstall(arguments, dir_ / "install.keys", dir_.path()), journal, point, signal);
    ASSERT_TRUE(status == 0 || status == 128 + signal) << status;
    if (status != 0) ++stopped;
    const std::intmax_t journalLeft = JournalSize(journal);
    if (journalLeft >= 0) ++journalsLeft;
    pointsHit +=
        point.Describe() + (status ? "" : " (had ended)") + ", journal " + std::to_string(journalLeft) + "; ";

    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_FALSE(fs::exists(journal)) << "a journal of " << journalLeft << " bytes is left";
    const bool made = ExistsOnImage(image, "KT");
    if (made) {
      fs::remove_all(dir_ / "left");
      EXPECT_EQ(UnwholeFiles(allowed, UnderKt(TreeOnImage(image, "left"))), "");
    }
    EXPECT_EQ(StrayNames(image), "");

    WriteFile(dir_ / "again.keys", std::string(kUpToDirectory) + (made ? "2" : "") + kAfterDirectory);
    ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "again.keys", dir_.path())), 0);
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_EQ(StrayNames(image), "");
    EXPECT_FALSE(fs::exists(journal)) << "the rerun left a journal";
    fs::remove_all(dir_ / "again");
    EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image, "again"), false), "");
  }
  std::printf(
      "%s sweep: a whole run %lld ms with %d journaled steps; %d of %zu runs ended by it, %d left a "
      "journal\n  points: %s\n",
      strsignal(signal),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole.duration).count()),
      whole.steps, stopped, points.size(), journalsLeft, pointsHit.c_str());
  EXPECT_GE(stopped, static_cast<int>(points.size()) - 1) << "the signals came after the run had ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGHUP), [](const auto& item) {
  return std::string(item.param == SIGTERM ? "Term" : "Hangup");
});

struct FullDiskCase {
  const char* name;
  int megabytes;
  const char* flags;
  char drive = 'C';
  std::size_t partition = 0;  // the drive's among the image's DOS partitions
};

class FullImage : public HardDiskImageRun, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  // The end screen and the screens at the two disk prompts, where the
  // copies' messages stand.
  struct Ending {
    int status = -1;
    std::string screens;
  };
  Ending RunToTheEnd(const std::vector<std::string>& arguments, char drive) {
    for (const char* snap : {"prompt2.txt", "prompt3.txt"}) fs::remove(dir_ / snap);
    std::string keys = kKeys;
    keys[keys.find("C<Enter>")] = drive;
    RunResult run = RunKtInstall(arguments, keys, dir_.path());
    Ending ending{run.exitStatus, run.screenText};
    for (const char* snap : {"prompt2.txt", "prompt3.txt"})
      if (fs::exists(dir_ / snap)) ending.screens += ReadFile(dir_ / snap);
    return ending;
  }
  static constexpr char kKeys[] =
      "<Enter><Enter><Enter><Enter>C<Enter><Enter><Snap prompt2><Disk A:2><Enter><Snap prompt3><Disk "
      "A:3><Enter><Enter><Enter>";
};

// A full image ends as a folder with the same space free does, step for
// step and screen for screen; the image stays sound and holds only whole
// files.
TEST_P(FullImage, EndsAsAFolderWithTheSameSpaceFreeAndStaysClean) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const FullDiskCase& layout = GetParam();
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = "A=" + JoinCommas(disks);
  const FileTree allowed =
      WithArchives(UnderKt(FolderInstallation(floppies.substr(2), kWholeInstallation, "full-C")), disks);

  FatImage blank = MakeHardDiskImage(dir_ / "c.img", layout.megabytes, layout.flags);
  FatImage image{blank.file, PartitionOffset(blank.file, layout.partition)};
  const std::uint64_t free = FreeBytes(image);
  fs::create_directories(dir_ / "folder-C");
  const std::string drive(1, layout.drive);
  const Ending folder =
      RunToTheEnd({"--floppy", floppies, "--hdd", drive + "=" + (dir_ / "folder-C").string(), "--free",
                   drive + "=" + std::to_string(free)},
                  layout.drive);
  const Ending onImage =
      RunToTheEnd({"--floppy", floppies, "--hdd", "C=" + image.file.string()}, layout.drive);

  EXPECT_TRUE(onImage.status == 1 || onImage.status == 2) << onImage.status << onImage.screens;
  EXPECT_EQ(onImage.status, folder.status);
  EXPECT_EQ(onImage.screens, folder.screens);
  EXPECT_TRUE(onImage.screens.find("Insufficient disk space") != std::string::npos ||
              onImage.screens.find("Disk full") != std::string::npos)
      << onImage.screens;
  EXPECT_FALSE(fs::exists(image.file.string() + "-journal"));
  EXPECT_EQ(FsckProblems(image), "");
  if (ExistsOnImage(image, "KT")) {
    EXPECT_EQ(UnwholeFiles(allowed, UnderKt(TreeOnImage(image, "left"))), "");
  }
}

// The set needs about 12 MB in C:\KT and more on the way: the smallest
// image holds the read files only, the others run out in the copies of
// later disks or in the expansions.
INSTANTIATE_TEST_SUITE_P(Sizes, FullImage,
                         ::testing::Values(FullDiskCase{"Fat12Of2MB", 2, "--fat12"},
                                           FullDiskCase{"Fat12Of5MB", 5, "--fat12"},
                                           FullDiskCase{"Fat16Of9MB", 9, ""},
                                           FullDiskCase{"Fat16Of12MB", 12, ""},
                                           FullDiskCase{"LogicalFat16Of9MB", 40, "--logical 9", 'D', 1}),
                         [](const auto& item) { return std::string(item.param.name); });

// A refused run starts no installation: the image and its neighbours stay
// as they were.
class Refusal : public HardDiskImageRun {
 protected:
  void ExpectRefused(const std::vector<std::string>& arguments, const std::string& words) {
    const std::string before = ReadFile(image_.file);
    Clock::time_point start = Clock::now();
    RunResult run = RunKtInstall(arguments, kWholeInstallation, dir_.path());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the refusal waited";
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(words), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(image_.file) == before) << "a refused run changed the image";
    EXPECT_FALSE(fs::exists(image_.file.string() + "-journal"));
  }

  FatImage image_;
};

TEST_F(Refusal, AnImageLockedByAnotherProgramIsInUse) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "needs the package: python3";
  image_ = MakeHardDiskImage(dir_ / "c.img", 8, "--fat12");
  // F_OFD_SETLK is 37 on Linux; Python's fcntl module names it only lately.
  const struct {
    const char* kind;
    const char* lock;
  } kHolders[] = {
      {"an OFD write lock", "fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))"},
      {"an OFD read lock on one byte",
       "fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 512, 1, 0))"},
      {"a shared flock", "fcntl.flock(fd, fcntl.LOCK_SH)"},
  };
  for (const auto& holder : kHolders) {
    SCOPED_TRACE(holder.kind);
    std::string script = "import fcntl, os, struct, sys, time\nfd = os.open(sys.argv[1], os.O_RDWR)\n" +
                         std::string(holder.lock) + "\nprint(os.getpid(), flush=True)\ntime.sleep(120)\n";
    WriteFile(dir_ / "hold.py", script);
    FILE* pipe = popen(
        ("exec python3 " + Quote((dir_ / "hold.py").string()) + " " + Quote(image_.file.string())).c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    long holderPid = 0;
    ASSERT_EQ(std::fscanf(pipe, "%ld", &holderPid), 1) << "the holder could not lock";
    ExpectRefused({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image_.file.string()},
                  "in use");
    kill(static_cast<pid_t>(holderPid), SIGKILL);
    pclose(pipe);
  }
  // Released, the same image installs.
  RunResult run =
      RunKtInstall({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image_.file.string()},
                   kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
}

TEST_F(Refusal, ASecondRunWhileTheFirstInstallsIsInUse) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::string floppies = "A=" + JoinCommas(MakeArchiveSet(dir_ / "set", std::size_t{1} << 20));
  image_ = MakeHardDiskImage(dir_ / "c.img", 64);
  const fs::path journal = image_.file.string() + "-journal";
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  pid_t first = StartKtInstall({"--floppy", floppies, "--hdd", "C=" + image_.file.string()},
                               dir_ / "install.keys", dir_.path());
  // The journal's first step: the first run is writing.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (JournalSize(journal) <= 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  ASSERT_GT(JournalSize(journal), 0) << "the first run never wrote";
  RunResult second = RunKtInstall({"--floppy", floppies, "--hdd", "C=" + image_.file.string()},
                                  kWholeInstallation, dir_.path());
  EXPECT_EQ(second.exitStatus, 64) << second.standardError;
  EXPECT_NE(second.standardError.find("in use"), std::string::npos) << second.standardError;
  EXPECT_EQ(WaitForExit(first), 0) << "the refused run disturbed the first";
  EXPECT_EQ(FsckProblems(image_), "");
  const FileTree expected = FolderInstallation(floppies.substr(2), kWholeInstallation, "folder-C");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image_, "read-back"), false), "");
}

TEST_F(Refusal, OneImageAsTwoDrivesByAnyName) {
  image_ = MakeHardDiskImage(dir_ / "c.img", 8, "--fat12");
  fs::create_symlink(image_.file, dir_ / "link.img");
  fs::create_hard_link(image_.file, dir_ / "hard.img");
  const std::string demo = JoinCommas(DemoDisks());
  const std::string c = "C=" + image_.file.string();
  const std::vector<std::vector<std::string>> kLines = {
      {"--floppy", "A=" + image_.file.string(), "--hdd", c},
      {"--floppy", "A=" + demo + "," + (dir_ / "link.img").string(), "--hdd", c},
      {"--floppy", "A=" + demo, "--hdd", "D=" + (dir_ / "hard.img").string(), "--hdd", c},
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(line[1]);
    ExpectRefused(line, "share");
  }
}

// The journal's place is tried before the run: a folder the user may not
// write is named, with what to do, instead of every step failing later as
// a DOS error.
TEST_F(Refusal, AnImageWhoseJournalCannotBeMadeBesideIt) {
  const fs::path folder = dir_ / "locked";
  fs::create_directories(folder);
  image_ = MakeHardDiskImage(folder / "c.img", 8, "--fat12");
  // Root may write any folder; without the capability for it, it may not.
  const std::string as =
      geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner " : "";
  const fs::perms open = fs::status(folder).permissions();
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  struct Unlock {
    fs::path folder;
    fs::perms perms;
    ~Unlock() { fs::permissions(folder, perms); }
  } unlock{folder, open};
  if (RunShell(as + "touch " + Quote((folder / "probe").string())).status == 0)
    GTEST_SKIP() << "folder permissions do not bite here";
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  const std::string before = ReadFile(image_.file);
  ShellResult run = RunShell("cd " + Quote(dir_.path().string()) + " && " + as + Quote(KT_INSTALL_BINARY) +
                             " --keys install.keys --floppy " + Quote("A=" + JoinCommas(DemoDisks())) +
                             " --hdd " + Quote("C=" + image_.file.string()));
  EXPECT_EQ(run.status, 64) << run.output;
  const std::string line = "cannot make the journal " + fs::canonical(image_.file).string() +
                           "-journal: Permission denied; make the folder writable or move the image";
  EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
  EXPECT_TRUE(ReadFile(image_.file) == before) << "a refused run changed the image";
}

// An image that cannot hold the file system it describes is refused before
// anything is written, whether a partition or a whole-image file system
// runs past the end of the file.
TEST_F(Refusal, AnImageCutShortOrBlank) {
  const struct {
    const char* kind;
    int megabytes;
    const char* flags;
    std::uint64_t keptBytes;  // the file cut to this
    const char* words;
  } kImages[] = {
      {"a partition cut short", 32, "", 16u << 20, "cut short"},
      {"a superfloppy cut short", 32, "--superfloppy", 8u << 20, "cut short"},
      {"zeros", 8, "", 0, "neither a partition table nor a FAT boot sector"},
  };
  for (const auto& image : kImages) {
    SCOPED_TRACE(image.kind);
    image_ = MakeHardDiskImage(dir_ / "c.img", image.megabytes, std::string(image.flags) + " --force");
    if (image.keptBytes)
      fs::resize_file(image_.file, image.keptBytes);
    else
      WriteFile(image_.file, std::string(8u << 20, '\0'));
    ExpectRefused({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image_.file.string()},
                  image.words);
  }
}

// FAT32 made by sfdisk and mkfs.fat, in a partition of either FAT32 type,
// in one typed FAT16 (the boot sector decides) or over the whole image:
// the installation equals the folder's and fsck.fat finds it clean.
TEST_F(HardDiskImageRun, Fat32TakesTheInstallationOnEveryLayout) {
  const struct {
    const char* kind;
    const char* make;
    std::uint64_t offset;
  } kLayouts[] = {
      {"a partition of type 0C",
       "truncate -s 64M c.img && echo 'start=2048, type=c' | sfdisk -q c.img && "
       "mkfs.fat -F 32 --offset 2048 c.img 64512 >/dev/null",
       2048 * 512},
      {"FAT32 in a partition typed FAT16",
       "truncate -s 64M c.img && echo 'start=2048, type=6' | sfdisk -q c.img && "
       "mkfs.fat -F 32 --offset 2048 c.img 64512 >/dev/null",
       2048 * 512},
      {"a whole-image FAT32 with 4 KB clusters", "mkfs.fat -F 32 -s 8 -C c.img 300000 >/dev/null", 0},
  };
  if (!HaveProgram("sfdisk")) GTEST_SKIP() << "needs the package: fdisk";
  const std::string folders = JoinCommas(DemoDisks());
  const FileTree expected = FolderInstallation(folders, kWholeInstallation, "folder-C");
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.kind);
    fs::remove(dir_ / "c.img");
    fs::remove_all(dir_ / "read-back");
    ShellResult made = RunShell("cd " + Quote(dir_.path().string()) + " && " + layout.make);
    ASSERT_EQ(made.status, 0) << made.output;
    FatImage image{dir_ / "c.img", layout.offset};
    RunResult run = Install(folders, image.file, kWholeInstallation);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_EQ(TreeDifferences(expected, TreeOnImage(image, "read-back"), true), "");
  }
}

}  // namespace
}  // namespace kt::test
