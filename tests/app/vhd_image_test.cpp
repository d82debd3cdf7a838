// Whole installations into VHD files, judged by qemu-img: the VHD is read
// back as a raw disk, fsck.fat finds its file system clean and mtools
// reads back what the same run puts in a folder; a dynamic VHD grows by
// the blocks written, not to its size; killed at any moment, the VHD and
// its file system stay sound and a rerun completes. The VHD files are made
// by kt-make-hdd-image and by qemu-img.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "platform/drives/block/image_file.h"
#include "platform/drives/disk_formats/vhd_disk.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUpToDirectory[] = "<Enter><Enter><Enter><Enter>C<Enter><Enter>";
constexpr char kAfterDirectory[] = "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";
constexpr std::uint64_t kBlock = (2u << 20) + 512;  // a dynamic block and its bitmap

std::uint64_t VirtualSize(const fs::path& vhd) {
  ShellResult info = RunShell("qemu-img info -f vpc --output=json " + Quote(vhd.string()));
  EXPECT_EQ(info.status, 0) << info.output;
  auto at = info.output.find("\"virtual-size\": ");
  return at == std::string::npos ? 0 : std::stoull(info.output.substr(at + 16));
}

// What the VHD's own structures say: empty when our reader takes it as
// sound, which it does only for whole footers, header and table.
std::string VhdProblem(const fs::path& vhd) {
  int fd = open(vhd.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + vhd.string();
  struct stat info {};
  fstat(fd, &info);
  platform::ImageFile file(fd, 0, static_cast<std::uint64_t>(info.st_size));
  std::string why;
  return platform::OpenVhdDisk(file, why) ? "" : why;
}

class VhdRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
    if (!HaveProgram("qemu-img")) GTEST_SKIP() << "needs the package: qemu-utils";
  }

  // The disk inside the VHD as qemu-img reads it, where mtools and fsck.fat
  // can look at it; also checks the VHD as a whole.
  FatImage AsRaw(const fs::path& vhd) {
    ShellResult check = RunShell("qemu-img check -f vpc " + Quote(vhd.string()));
    // This qemu-img checks no VHD; a later one that does must find it clean.
    if (check.output.find("does not support checks") == std::string::npos) {
      EXPECT_EQ(check.status, 0) << check.output;
    }
    EXPECT_EQ(VhdProblem(vhd), "");
    fs::path raw = dir_ / "as-raw.img";
    ShellResult converted =
        RunShell("qemu-img convert -f vpc -O raw " + Quote(vhd.string()) + " " + Quote(raw.string()));
    EXPECT_EQ(converted.status, 0) << converted.output;
    return {raw, FileSystemOffset(raw)};
  }

  FileTree TreeOnImage(const FatImage& image, const std::string& into) {
    std::string report;
    fs::remove_all(dir_ / into);
    fs::path kt = CopyOut(image, "KT", dir_ / into, &report);
    EXPECT_FALSE(kt.empty()) << "mcopy: " << report;
    return ReadTree(kt);
  }

  RunResult Install(const std::string& floppies, const fs::path& vhd, const std::string& keys) {
    return RunKtInstall({"--floppy", "A=" + floppies, "--hdd", "C=" + vhd.string()}, keys, dir_.path());
  }

  FileTree FolderInstallation(const std::string& floppies, const std::string& keys, const std::string& name) {
    fs::path c = dir_ / name;
    fs::create_directories(c);
    RunResult run = Install(floppies, c, keys);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
    return ReadTree(c / "KT");
  }

  TempDir dir_;
};

// A VHD made by qemu-img, formatted by writing the start of one of our raw
// images into it through qemu-io: made entirely by the peer's code.
fs::path QemuMadeVhd(const fs::path& dir, const std::string& subformat, const std::string& how) {
  fs::path raw = dir / "formatted.img";
  MakeHardDiskImage(raw, 32, "--force");
  fs::path vhd = dir / ("qemu-" + subformat + ".vhd");
  if (how == "convert") {
    EXPECT_EQ(RunShell("qemu-img convert -O vpc -o subformat=" + subformat + " " + Quote(raw.string()) + " " +
                       Quote(vhd.string()))
                  .status,
              0);
  } else {
    ShellResult made =
        RunShell("qemu-img create -q -f vpc -o subformat=" + subformat + " " + Quote(vhd.string()) + " 32M");
    EXPECT_EQ(made.status, 0) << made.output;
    fs::path head = dir / "head.img";
    EXPECT_EQ(RunShell("head -c 1048576 " + Quote(raw.string()) + " > " + Quote(head.string())).status, 0);
    ShellResult written =
        RunShell("qemu-io -f vpc -c 'write -q -s " + head.string() + " 0 1M' " + Quote(vhd.string()));
    EXPECT_EQ(written.status, 0) << written.output;
  }
  fs::remove(raw);
  return vhd;
}

struct VhdCase {
  const char* name;
  const char* maker;  // "ours", "create" or "convert"
  const char* subformat;
};

class VhdInstallation : public VhdRun, public ::testing::WithParamInterface<VhdCase> {
 protected:
  fs::path MakeVhd() {
    const VhdCase& c = GetParam();
    if (std::string(c.maker) == "ours") {
      fs::path vhd = dir_ / "c.vhd";
      MakeHardDiskImage(vhd, 64, std::string("--vhd ") + c.subformat);
      return vhd;
    }
    if (!HaveProgram("qemu-io")) ADD_FAILURE() << "needs qemu-io (package qemu-utils)";
    return QemuMadeVhd(dir_.path(), c.subformat, c.maker);
  }
};

TEST_P(VhdInstallation, NewIsCleanAndEqualsTheFolderInstallation) {
  const std::string folders = JoinCommas(DemoDisks());
  const FileTree expected = FolderInstallation(folders, kWholeInstallation, "folder-C");
  fs::path vhd = MakeVhd();
  const std::uint64_t size = VirtualSize(vhd), before = fs::file_size(vhd);

  RunResult run = Install(folders, vhd, kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_FALSE(fs::exists(vhd.string() + "-journal"));
  EXPECT_EQ(VirtualSize(vhd), size);
  if (std::string(GetParam().subformat) == "fixed") {
    EXPECT_EQ(fs::file_size(vhd), before);
  } else {
    // The installation is under 2 MB: a few new blocks at most.
    EXPECT_LE(fs::file_size(vhd), before + 3 * kBlock);
    EXPECT_LT(fs::file_size(vhd), size / 4) << "a dynamic VHD stays sparse";
  }
  FatImage raw = AsRaw(vhd);
  EXPECT_EQ(FsckProblems(raw), "");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(raw, "read-back"), true), "");
  ExpectDemoInstalled(dir_ / "read-back");
}

INSTANTIATE_TEST_SUITE_P(Makers, VhdInstallation,
                         ::testing::Values(VhdCase{"OursFixed", "ours", "fixed"},
                                           VhdCase{"OursDynamic", "ours", "dynamic"},
                                           VhdCase{"QemuCreatedDynamic", "create", "dynamic"},
                                           VhdCase{"QemuCreatedFixed", "create", "fixed"},
                                           VhdCase{"QemuConvertedDynamic", "convert", "dynamic"},
                                           VhdCase{"QemuConvertedFixed", "convert", "fixed"}),
                         [](const auto& item) { return std::string(item.param.name); });

// A larger set, several megabytes on disk: the blocks a dynamic VHD gains
// are about those the installation touched.
TEST_F(VhdRun, DynamicGrowsByTheBlocksWritten) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");
  std::uint64_t written = 0;
  for (const auto& [name, file] : expected) written += file.bytes.size();
  for (const auto& disk : disks)
    for (const auto& entry : fs::directory_iterator(disk)) written += fs::file_size(entry.path());

  fs::path vhd = dir_ / "c.vhd";
  MakeHardDiskImage(vhd, 256, "--vhd dynamic");
  const std::uint64_t size = VirtualSize(vhd), before = fs::file_size(vhd);
  RunResult run = Install(floppies, vhd, kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  const std::uint64_t grown = fs::file_size(vhd) - before;
  EXPECT_GT(grown, 0u);
  EXPECT_EQ(grown % kBlock, 0u) << "whole blocks";
  // The installed files and the archives beside them, in blocks, and the
  // blocks their directories and the FAT's ends may start.
  EXPECT_LE(grown, (written / (2u << 20) + 4) * kBlock) << written << " bytes written";
  EXPECT_EQ(VirtualSize(vhd), size);
  FatImage raw = AsRaw(vhd);
  EXPECT_EQ(FsckProblems(raw), "");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(raw, "read-back"), true), "");
}

std::intmax_t JournalSize(const fs::path& journal) {
  std::error_code error;
  auto size = fs::file_size(journal, error);
  return error ? -1 : static_cast<std::intmax_t>(size);
}

// Kills the child when the journal fills for the step-th time (0: never);
// its status.
int KillAtStep(pid_t child, const fs::path& journal, int step, int* steps = nullptr) {
  bool filled = false;
  int seen = 0;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      if (steps) *steps = seen;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool now = JournalSize(journal) > 0;
    if (now && !filled && ++seen == step) kill(child, SIGKILL);
    filled = now;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// Killed at moments spread over the run and at journaled steps, most of
// which grow the file: after each kill and the rollback the next open
// makes, the VHD is sound for qemu-img and for our reader, its size as it
// was, its file system clean with every file absent or whole, and a rerun
// completes the installation.
TEST_F(VhdRun, DynamicKilledAtAnyMomentStaysSoundAndARerunCompletes) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");
  FileTree allowed;
  for (const auto& [name, file] : expected) allowed["KT/" + name] = file;
  for (const auto& disk : disks)
    for (const auto& entry : fs::directory_iterator(disk))
      if (entry.path().extension() == ".EXE")
        allowed["KT/" + entry.path().filename().string()] = {ReadFile(entry.path()), 0};
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  WriteFile(dir_ / "nothing.keys", "");

  const fs::path blank = dir_ / "blank.vhd", vhd = dir_ / "c.vhd";
  MakeHardDiskImage(blank, 128, "--vhd dynamic");
  const std::uint64_t size = VirtualSize(blank);
  const std::vector<std::string> arguments = {"--floppy", "A=" + floppies, "--hdd", "C=" + vhd.string()};
  const fs::path journal = vhd.string() + "-journal";

  Clock::duration duration = Clock::duration::max();
  int steps = 0;
  for (int run = 0; run < 2; ++run) {
    fs::copy_file(blank, vhd, fs::copy_options::overwrite_existing);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(KillAtStep(StartKtInstall(arguments, dir_ / "install.keys", dir_.path()), journal, 0, &steps),
              0);
    duration = std::min(duration, Clock::now() - start);
  }
  ASSERT_GT(steps, 8) << "too few journaled steps to choose from";

  struct Point {
    Clock::duration delay{};
    int step = 0;
  };
  std::vector<Point> points;
  for (int k = 1; k <= 8; ++k) points.push_back({duration * k / 10, 0});
  for (int k = 1; k <= 6; ++k) points.push_back({{}, steps * k / 7});
  int killed = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(
        point.step
            ? "step " + std::to_string(point.step)
            : std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(point.delay).count()) +
                  " ms");
    fs::copy_file(blank, vhd, fs::copy_options::overwrite_existing);
    pid_t child = StartKtInstall(arguments, dir_ / "install.keys", dir_.path());
    int status;
    if (point.step) {
      status = KillAtStep(child, journal, point.step);
    } else {
      std::this_thread::sleep_for(point.delay);
      kill(child, SIGKILL);
      status = WaitForExit(child);
    }
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    if (status != 0) ++killed;
    if (JournalSize(journal) > 0) {
      RunResult rollback = RunKtInstall(arguments, "", dir_.path());
      ASSERT_EQ(rollback.exitStatus, 4) << rollback.standardError;
      EXPECT_FALSE(fs::exists(journal)) << "the rollback left its journal";
    }
    EXPECT_EQ(VirtualSize(vhd), size);
    FatImage raw = AsRaw(vhd);
    EXPECT_EQ(FsckProblems(raw), "");
    const bool made = ExistsOnImage(raw, "KT");
    if (made) {
      std::string problems;
      for (const auto& [name, file] : TreeOnImage(raw, "left")) {
        auto whole = allowed.find("KT/" + name);
        if (whole == allowed.end() || whole->second.bytes != file.bytes) problems += name + "\n";
      }
      EXPECT_EQ(problems, "") << "files not whole";
    }
    WriteFile(dir_ / "again.keys", std::string(kUpToDirectory) + (made ? "2" : "") + kAfterDirectory);
    ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "again.keys", dir_.path())), 0);
    FatImage again = AsRaw(vhd);
    EXPECT_EQ(FsckProblems(again), "");
    EXPECT_EQ(TreeDifferences(expected, TreeOnImage(again, "again"), false), "");
  }
  EXPECT_GE(killed, static_cast<int>(points.size()) / 2) << "most kills came after the run had ended";
}

// A signal the program catches, at moments spread over a run that grows
// the VHD: the run ends with 128+N, and the VHD is sound at once, with no
// journal left to roll back (a step that had only grown the file is cut
// back by the clean-up); a rerun completes.
TEST_F(VhdRun, DynamicEndedBySignalIsSoundAtOnce) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  const fs::path blank = dir_ / "blank.vhd", vhd = dir_ / "c.vhd";
  MakeHardDiskImage(blank, 128, "--vhd dynamic");
  const std::vector<std::string> arguments = {"--floppy", "A=" + floppies, "--hdd", "C=" + vhd.string()};
  Clock::duration duration = Clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    fs::copy_file(blank, vhd, fs::copy_options::overwrite_existing);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "install.keys", dir_.path())), 0);
    duration = std::min(duration, Clock::now() - start);
  }
  // Eight signals spread over the run; one that came after the run had
  // ended (the machine got quicker since it was timed) shortens the time
  // aimed at, and more tries are made until four signals ended the run.
  int ended = 0;
  for (int k = 1, tries = 0; (tries < 8 || ended < 4) && tries < 16; k = k % 8 + 1, ++tries) {
    const Clock::duration delay = duration * k / 10;
    SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
                 " ms");
    fs::copy_file(blank, vhd, fs::copy_options::overwrite_existing);
    pid_t child = StartKtInstall(arguments, dir_ / "install.keys", dir_.path());
    std::this_thread::sleep_for(delay);
    kill(child, SIGTERM);
    int status = WaitForExit(child);
    ASSERT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    if (status != 0)
      ++ended;
    else
      duration = delay;
    EXPECT_FALSE(fs::exists(vhd.string() + "-journal")) << "a journal left to roll back";
    FatImage raw = AsRaw(vhd);
    EXPECT_EQ(FsckProblems(raw), "");
    const bool made = ExistsOnImage(raw, "KT");
    WriteFile(dir_ / "again.keys", std::string(kUpToDirectory) + (made ? "2" : "") + kAfterDirectory);
    ASSERT_EQ(WaitForExit(StartKtInstall(arguments, dir_ / "again.keys", dir_.path())), 0);
    EXPECT_EQ(TreeDifferences(expected, TreeOnImage(AsRaw(vhd), "again"), false), "");
  }
  EXPECT_GE(ended, 4) << "most signals came after the run had ended";
}

// A file-size limit (ulimit -f) met while a dynamic VHD grows: the host
// refuses the write as a full disk would, the run ends as on a full disk
// rather than killed by SIGXFSZ, and the VHD is whole at once for qemu-img.
TEST_F(VhdRun, FileSizeLimitEndsAsAFullDisk) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::vector<fs::path> disks = MakeArchiveSet(dir_ / "set", std::size_t{1} << 20);
  const std::string floppies = JoinCommas(disks);
  const FileTree expected = FolderInstallation(floppies, kWholeInstallation, "folder-C");
  const fs::path blank = dir_ / "blank.vhd", vhd = dir_ / "c.vhd";
  MakeHardDiskImage(blank, 128, "--vhd dynamic");
  fs::copy_file(blank, vhd);
  ASSERT_EQ(Install(floppies, vhd, kWholeInstallation).exitStatus, 0);
  const std::uint64_t before = fs::file_size(blank), after = fs::file_size(vhd);
  // Half way through the blocks the installation adds.
  const std::uint64_t limitKb = (before + (after - before) / 2) / 1024;
  fs::copy_file(blank, vhd, fs::copy_options::overwrite_existing);
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  // bash's ulimit -f counts kilobytes.
  ShellResult limited =
      RunShell("bash -c " + Quote("cd " + Quote(dir_.path().string()) + " && ulimit -f " +
                                  std::to_string(limitKb) + " && " + Quote(KT_INSTALL_BINARY) +
                                  " --keys install.keys --floppy A=" + Quote(floppies) +
                                  " --hdd C=" + Quote(vhd.string()) + " >/dev/null; echo status $?"));
  const std::size_t at = limited.output.rfind("status ");
  ASSERT_NE(at, std::string::npos) << limited.output;
  const int status = std::stoi(limited.output.substr(at + 7));
  EXPECT_TRUE(status >= 1 && status <= 4) << "not ended as on a full disk: " << limited.output;
  EXPECT_LE(fs::file_size(vhd), limitKb * 1024);
  EXPECT_FALSE(fs::exists(vhd.string() + "-journal")) << "a journal left to roll back";
  FatImage raw = AsRaw(vhd);
  EXPECT_EQ(FsckProblems(raw), "");
  const bool made = ExistsOnImage(raw, "KT");
  WriteFile(dir_ / "again.keys", std::string(kUpToDirectory) + (made ? "2" : "") + kAfterDirectory);
  ASSERT_EQ(WaitForExit(StartKtInstall({"--floppy", "A=" + floppies, "--hdd", "C=" + vhd.string()},
                                       dir_ / "again.keys", dir_.path())),
            0);
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(AsRaw(vhd), "again"), false), "");
}

// Damaged, or needing a parent: refused before the run with what is wrong,
// the file as it was and no journal made.
TEST_F(VhdRun, DamagedAndDifferencingVhdsAreRefusedUntouched) {
  fs::path good = dir_ / "good.vhd";
  MakeHardDiskImage(good, 16, "--vhd dynamic");
  const std::string bytes = ReadFile(good);
  auto resealed = [](std::string b, std::size_t start, std::size_t size, std::size_t at) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < size; ++k)
      if (k < at || k >= at + 4) sum += static_cast<std::uint8_t>(b[start + k]);
    sum = ~sum;
    for (int k = 0; k < 4; ++k) b[start + at + k] = static_cast<char>(sum >> (24 - 8 * k));
    return b;
  };
  std::string badSum = bytes;
  badSum[badSum.size() - 512 + 50] ^= 1;
  std::string differencing = bytes;
  differencing[63] = 4;  // the disk type, in both footers
  differencing = resealed(differencing, 0, 512, 64);
  differencing.replace(differencing.size() - 512, 512, differencing.substr(0, 512));
  const std::string parent = "base.vhd";
  for (std::size_t k = 0; k < parent.size(); ++k) differencing[512 + 64 + 2 * k + 1] = parent[k];
  differencing = resealed(differencing, 512, 1024, 36);
  const struct {
    const char* name;
    std::string content;
    const char* why;
  } cases[] = {
      {"bad-sum.vhd", badSum, "its footer's checksum is wrong"},
      {"child.vhd", differencing, "it is a differencing VHD, which needs its parent base.vhd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path vhd = dir_ / c.name;
    WriteFile(vhd, c.content);
    RunResult run = RunKtInstall({"--hdd", "C=" + vhd.string()}, kWholeInstallation, dir_.path());
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_NE(run.standardError.find(vhd.string() + ": " + c.why), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(vhd) == c.content) << "the file was written";
    EXPECT_FALSE(fs::exists(vhd.string() + "-journal"));
  }
}

class VhdUpgrade : public VhdRun, public ::testing::WithParamInterface<const char*> {};

// The earlier version is laid into a raw image by mtools (which cannot
// write a VHD), and qemu-img makes the VHD of it.
TEST_P(VhdUpgrade, OverAnEarlierVersionEqualsTheFolderUpgrade) {
  const fs::path earlier = dir_ / "earlier/KT";
  ShellResult made =
      RunShell(Quote(KT_MAKE_DEMO_SET_BINARY) + " --earlier-version " + Quote(earlier.string()));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string keys = ReadFile(fs::path(KT_SOURCE_DIR) / "docs/keys/upgrade.keys");
  const std::string floppies = JoinCommas(DemoDisks());
  fs::create_directories(dir_ / "folder-C");
  ASSERT_EQ(RunShell("cp -a " + Quote(earlier.string()) + " " + Quote((dir_ / "folder-C").string())).status,
            0);
  const FileTree expected = FolderInstallation(floppies, keys, "folder-C");

  FatImage raw = MakeHardDiskImage(dir_ / "earlier.img", 32);
  CopyIn(raw, earlier);
  fs::path vhd = dir_ / "c.vhd";
  ASSERT_EQ(RunShell("qemu-img convert -O vpc -o subformat=" + std::string(GetParam()) + " " +
                     Quote(raw.file.string()) + " " + Quote(vhd.string()))
                .status,
            0);
  const std::uint64_t size = VirtualSize(vhd);

  RunResult run = Install(floppies, vhd, keys);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_EQ(VirtualSize(vhd), size);
  FatImage back = AsRaw(vhd);
  EXPECT_EQ(FsckProblems(back), "");
  EXPECT_EQ(TreeDifferences(expected, TreeOnImage(back, "read-back"), true), "");
}

INSTANTIATE_TEST_SUITE_P(Subformats, VhdUpgrade, ::testing::Values("dynamic", "fixed"),
                         [](const auto& item) { return std::string(item.param); });

}  // namespace
}  // namespace kt::test
