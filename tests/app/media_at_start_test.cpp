// Media that cannot serve are named when the run starts, as the user meets
// them with the real program: a folder of floppy images is the set; a
// floppy image cut short before its last cluster in use, a hard-disk folder
// or image that cannot be written, and a lone image given a letter DOS
// would not give it are refused (64) with one line that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/demo_support.h"
#include "app/image_support.h"
#include "app/pc_builder.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

class MediaAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellResult made = RunShell(Quote((BuildDir() / "kt-make-demo-set").string()) + " --images " +
                                Quote(dir_.path().string()) + " >/dev/null");
    ASSERT_EQ(made.status, 0) << made.output;
    fs::create_directories(dir_ / "pc/c");
  }
  fs::path Image(int disk) const { return dir_ / ("disk" + std::to_string(disk) + ".img"); }
  std::string Floppies() const {
    return "A=" + Image(1).string() + "," + Image(2).string() + "," + Image(3).string();
  }

  TempDir dir_;
};

// The disks drive A: was opened with, by name; an image's name with a
// "*", as the status line names it.
std::vector<std::string> DiskNames(const app::PcDescription& pc) {
  std::vector<std::string> names;
  for (const auto& medium : pc.machine.media.at('A'))
    names.push_back(medium.name + (medium.isImage ? "*" : ""));
  return names;
}

// The set's disks in natural order, as from a ZIP of them: "Disk 10" after
// "Disk 9". Hidden files are passed over; any other file makes the folder
// one disk of files, as before.
TEST_F(MediaAtStart, AFolderOfFloppyImagesIsTheSet) {
  const fs::path set = dir_ / "set";
  fs::create_directories(set);
  fs::copy_file(Image(1), set / "Disk 8.img");
  fs::copy_file(Image(2), set / "Disk 9.img");
  fs::copy_file(Image(3), set / "Disk 10.IMA");
  WriteFile(set / ".DS_Store", "x");
  RunResult run = RunKtInstall({"--floppy", "A=" + set.string(), "--hdd", "C=" + (dir_ / "pc/c").string()},
                               kWholeInstallation, dir_.path());
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  ExpectDemoInstalled(dir_ / "pc/c");

  app::Options options;
  options.floppies = {{'A', {set.string()}}};
  options.fixedDisks = {{'C', (dir_ / "pc/c").string()}};
  std::string error;
  {
    auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
    ASSERT_TRUE(pc) << error;
    EXPECT_EQ(DiskNames(*pc),
              (std::vector<std::string>{(set / "Disk 8.img*").string(), (set / "Disk 9.img*").string(),
                                        (set / "Disk 10.IMA*").string()}));
  }
  WriteFile(set / "README.TXT", "the set\r\n");
  auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
  ASSERT_TRUE(pc) << error;
  EXPECT_EQ(DiskNames(*pc), std::vector<std::string>{set.string()});
}

// What collections keep images as, given to a floppy drive, is named with
// what to do: a compressed image with the command that unpacks it (run
// here as given, and the set then installs), a hard-disk image with --hdd.
TEST_F(MediaAtStart, ACompressedOrHardDiskImageForAFloppyIsNamedWithWhatToDo) {
  const std::string c = "C=" + (dir_ / "pc/c").string();
  const struct {
    const char* tool;  // packs disk1.img into disk1.img + extension
    const char* extension;
    const char* says;
  } kPacked[] = {
      {"gzip", ".gz", "is a gzip-compressed file"},
      {"xz", ".xz", "is a xz-compressed file"},
      {"bzip2", ".bz2", "is a bzip2-compressed file"},
      {"zstd -q", ".zst", "is a Zstandard-compressed file"},
  };
  for (const auto& packed : kPacked) {
    SCOPED_TRACE(packed.tool);
    const std::string tool = std::string(packed.tool).substr(0, std::string(packed.tool).find(' '));
    if (!HaveProgram(tool)) {
      ADD_FAILURE() << tool << " is not installed (scripts/setup installs it)";
      continue;
    }
    const std::string file = Image(1).string() + packed.extension;
    ASSERT_EQ(
        RunShell(std::string(packed.tool) + " -c " + Quote(Image(1).string()) + " > " + Quote(file)).status,
        0);
    fs::remove(Image(1));
    const std::string floppies = "A=" + file + "," + Image(2).string() + "," + Image(3).string();
    RunResult refused = RunKtInstall({"--floppy", floppies, "--hdd", c}, kWholeInstallation, dir_.path());
    EXPECT_EQ(refused.exitStatus, 64) << refused.standardError;
    EXPECT_NE(refused.standardError.find("drive A: " + file + " " + packed.says), std::string::npos)
        << refused.standardError;
    // "unpack it first: COMMAND, and give disk1.img"
    const std::string& said = refused.standardError;
    const std::size_t from = said.find("unpack it first: ");
    ASSERT_NE(from, std::string::npos) << said;
    const std::string command = said.substr(from + 17, said.find(", and give", from) - from - 17);
    ShellResult unpacked = RunShell(command);
    ASSERT_EQ(unpacked.status, 0) << command << "\n" << unpacked.output;
    EXPECT_NE(said.find("and give " + Image(1).string() + "\n"), std::string::npos) << said;
    fs::remove(file);
  }
  RunResult run = RunKtInstall({"--floppy", Floppies(), "--hdd", c}, kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  ExpectDemoInstalled(dir_ / "pc/c");

  // Hard-disk images: raw with a partition table, and VHD files of both kinds.
  const struct {
    const char* flags;
    const char* says;
  } kHardDisks[] = {
      {"8", "is a partitioned hard-disk image, not a floppy image; give it as a hard disk: --hdd C="},
      {"8 --vhd dynamic", "is a VHD hard-disk image, not a floppy image; give it as a hard disk: --hdd C="},
      {"8 --vhd fixed",
       "is a partitioned hard-disk image, not a floppy image; give it as a hard disk: --hdd C="},
  };
  for (const auto& disk : kHardDisks) {
    SCOPED_TRACE(disk.flags);
    const std::string image = (dir_ / "hd.img").string();
    ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " + Quote(image) + " " +
                       disk.flags + " --force >/dev/null")
                  .status,
              0);
    RunResult refused = RunKtInstall({"--floppy", "A=" + image, "--hdd", c}, kWholeInstallation, dir_.path());
    EXPECT_EQ(refused.exitStatus, 64) << refused.standardError;
    EXPECT_NE(refused.standardError.find("drive A: " + image + " " + disk.says + image), std::string::npos)
        << refused.standardError;
  }
}

// Cut before its last cluster in use an image is refused at the start, by
// itself or in a ZIP; cut only in its empty tail (as imaging tools leave
// one) it is read, and the set installs.
TEST_F(MediaAtStart, AFloppyImageCutShortIsRefusedUnlessOnlyItsEmptyTailIsMissing) {
  const std::string c = "C=" + (dir_ / "pc/c").string();
  const std::string whole = ReadFile(Image(2));
  fs::resize_file(Image(2), 17000);
  RunResult cut = RunKtInstall({"--floppy", Floppies(), "--hdd", c}, kWholeInstallation, dir_.path());
  EXPECT_EQ(cut.exitStatus, 64) << cut.standardError;
  EXPECT_NE(cut.standardError.find("drive A: " + Image(2).string() +
                                   " is 17,000 bytes; its boot sector says a 1,474,560-byte disk"),
            std::string::npos)
      << cut.standardError;
  EXPECT_FALSE(fs::exists(dir_ / "pc/c/KT"));

  if (HaveProgram("zip")) {
    ShellResult zipped =
        RunShell("cd " + Quote(dir_.path().string()) + " && zip -q set.zip disk1.img disk2.img disk3.img");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    RunResult inZip = RunKtInstall({"--floppy", "A=" + (dir_ / "set.zip").string(), "--hdd", c},
                                   kWholeInstallation, dir_.path());
    EXPECT_EQ(inZip.exitStatus, 64) << inZip.standardError;
    EXPECT_NE(inZip.standardError.find("set.zip:disk2.img is 17,000 bytes"), std::string::npos)
        << inZip.standardError;
  }

  // Past the last cluster in use: the root directory's last entry is far
  // before it on this disk, so the first cluster after the files is enough.
  std::size_t used = whole.size();
  while (used > 0 && whole[used - 1] == '\0') --used;
  used = (used + 511) / 512 * 512;
  ASSERT_LT(used, whole.size());
  WriteFile(Image(2), whole.substr(0, used));
  RunResult tail = RunKtInstall({"--floppy", Floppies(), "--hdd", c}, kWholeInstallation, dir_.path());
  EXPECT_EQ(tail.exitStatus, 0) << tail.standardError << tail.screenText;
  ExpectDemoInstalled(dir_ / "pc/c");
}

// The user's own account: root runs the program as nobody, with setpriv.
std::string AsUser() { return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }

// A hard disk the user may not write is refused before the installer's
// "could NOT be created" menu: a folder of another user's, an image file
// of another user's, and (where a mount namespace can be had) a folder on
// a read-only mount, each named with the host's reason.
TEST_F(MediaAtStart, AHardDiskThatCannotBeWrittenIsRefusedSayingWhy) {
  const fs::path mine = dir_ / "mine";
  const fs::path theirs = dir_ / "theirs";
  fs::create_directories(mine);
  fs::create_directories(theirs);
  ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " +
                     Quote((mine / "pc.img").string()) + " 8 >/dev/null")
                .status,
            0);
  chmod(dir_.path().c_str(), 0755);
  if (geteuid() == 0) {
    // Everything the user reads is readable by all; what is theirs is nobody's.
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  } else {
    chmod(theirs.c_str(), 0555);
    chmod((mine / "pc.img").c_str(), 0444);
  }
  WriteFile(dir_ / "install.keys", kWholeInstallation);
  auto run = [&](const std::string& prefix, const std::string& drive) {
    return RunShell("cd " + Quote(dir_.path().string()) + " && " + prefix + Quote(KT_INSTALL_BINARY) +
                    " --keys install.keys --floppy " + Quote(Floppies()) + " --hdd " + Quote(drive));
  };
  const struct {
    std::string drive;
    std::string says;
  } kRefused[] = {
      {"C=theirs",
       "drive C: folder theirs cannot be written: Permission denied; give a folder you may write"},
      {"C=mine/pc.img", "drive C: mine/pc.img cannot be written: Permission denied"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.drive);
    ShellResult refused = run(AsUser(), c.drive);
    EXPECT_EQ(refused.status, 64) << refused.output;
    EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find('\n'), refused.output.size() - 1) << "one line: " << refused.output;
  }
  EXPECT_FALSE(fs::exists(theirs / "KT"));
  // The user's own folder installs.
  ShellResult own = run(AsUser(), "C=mine");
  EXPECT_EQ(own.status, 0) << own.output;
  EXPECT_TRUE(fs::exists(mine / "KT/KT.BAT"));

  if (RunShell("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespace here (needs root)";
  ShellResult readOnly =
      run("unshare -m sh -c 'mount --bind -o ro theirs theirs && exec \"$0\" \"$@\"' ", "C=theirs");
  EXPECT_EQ(readOnly.status, 64) << readOnly.output;
  EXPECT_NE(readOnly.output.find("drive C: folder theirs cannot be written: Read-only file system"),
            std::string::npos)
      << readOnly.output;
}

// DOS letters the first hard disk's partitions from C:, so a lone image
// given as D: is refused with that order; after a folder given as C: (as
// DOSBox mounts one) the image's first partition is D:.
TEST_F(MediaAtStart, ALoneImageTakesTheLettersDosGivesIt) {
  const std::string lone = (dir_ / "lone.img").string();
  ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " + Quote(lone) +
                     " 40 --logical 12 >/dev/null")
                .status,
            0);
  RunResult refused =
      RunKtInstall({"--floppy", Floppies(), "--hdd", "D=" + lone}, kWholeInstallation, dir_.path());
  EXPECT_EQ(refused.exitStatus, 64) << refused.standardError;
  EXPECT_NE(refused.standardError.find("drive D: (" + lone +
                                       "): DOS gives this image the letter C:; DOS's order: C: " + lone +
                                       " partition 1, D: " + lone + " partition 5"),
            std::string::npos)
      << refused.standardError;

  app::Options options;
  options.fixedDisks = {{'C', (dir_ / "pc/c").string()}, {'D', lone}};
  std::string error;
  auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
  ASSERT_TRUE(pc) << error;
  EXPECT_EQ(app::DriveSummary(*pc),
            "C: " + (dir_ / "pc/c").string() + "  D: " + lone + " partition 1  E: " + lone + " partition 5");
}

}  // namespace
}  // namespace kt::test
