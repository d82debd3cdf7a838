// Whole installations onto disks of several partitions laid out by sfdisk
// and formatted by mkfs.fat: each DOS partition has the letter DOS gives
// it, the installation on its drive equals the one into a folder, fsck.fat
// finds every partition clean, the other partitions and the partition
// table stay byte for byte as they were; letters that disagree with DOS's
// order are refused, showing that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/demo_support.h"
#include "app/image_support.h"
#include "app/pc_builder.h"
#include "platform/dos.h"
#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

struct Partition {
  std::uint64_t start, sectors;
  int bits = 16;  // mkfs.fat -F
};

struct Layout {
  const char* name;
  const char* sfdisk;  // the table, for sfdisk
  std::vector<Partition> fats;
  char drive;          // where KT goes
  std::size_t target;  // its partition among fats
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

std::string Keys(char drive) {
  return std::string("<Enter><Enter><Enter><Enter>") + drive +
         "<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";
}

class PartitionedDisk : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
    if (!HaveProgram("sfdisk")) GTEST_SKIP() << "needs the package: fdisk";
  }

  // The disk: 64 MB, the table and each FAT16 file system by the peers.
  fs::path MakeDisk(const Layout& layout) {
    fs::path disk = dir_ / "pc.img";
    std::string make = "truncate -s 64M " + Quote(disk.string()) + " && printf '" + layout.sfdisk +
                       "' | sfdisk -q " + Quote(disk.string());
    for (const Partition& p : layout.fats)
      make += " && mkfs.fat -F " + std::to_string(p.bits) + (p.bits == 32 ? " -s 1" : "") + " --offset " +
              std::to_string(p.start) + " " + Quote(disk.string()) + " " + std::to_string(p.sectors / 2) +
              " >/dev/null 2>&1";
    ShellResult made = RunShell(make);
    EXPECT_EQ(made.status, 0) << made.output;
    return disk;
  }

  std::string Table(const fs::path& disk) {
    ShellResult table = RunShell("sfdisk -d " + Quote(disk.string()));
    EXPECT_EQ(table.status, 0) << table.output;
    return table.output;
  }

  TempDir dir_;
};

TEST_P(PartitionedDisk, InstallsOnTheDriveDosLettersAndLeavesTheRestAsItWas) {
  const Layout& layout = GetParam();
  const std::string floppies = "A=" + JoinCommas(DemoDisks());
  fs::create_directories(dir_ / "folder");
  RunResult folderRun = RunKtInstall(
      {"--floppy", floppies, "--hdd", std::string(1, layout.drive) + "=" + (dir_ / "folder").string()},
      Keys(layout.drive), dir_.path());
  ASSERT_EQ(folderRun.exitStatus, 0) << folderRun.standardError;
  const FileTree expected = ReadTree(dir_ / "folder/KT");

  const fs::path disk = MakeDisk(layout);
  const std::string table = Table(disk);
  const std::string before = ReadFile(disk);
  RunResult run =
      RunKtInstall({"--floppy", floppies, "--hdd", "C=" + disk.string()}, Keys(layout.drive), dir_.path());
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_FALSE(fs::exists(disk.string() + "-journal"));
  EXPECT_EQ(Table(disk), table);

  const std::string after = ReadFile(disk);
  ASSERT_EQ(after.size(), before.size());
  const Partition target = layout.fats[layout.target];
  // Outside the target partition not a byte changed.
  EXPECT_TRUE(after.compare(0, target.start * 512, before, 0, target.start * 512) == 0);
  const std::uint64_t end = (target.start + target.sectors) * 512;
  EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0);
  for (const Partition& p : layout.fats)
    EXPECT_EQ(FsckProblems({disk, p.start * 512}), "") << "partition at sector " << p.start;
  std::string report;
  fs::path kt = CopyOut({disk, target.start * 512}, "KT", dir_ / "read-back", &report);
  ASSERT_FALSE(kt.empty()) << report;
  EXPECT_EQ(TreeDifferences(expected, ReadTree(kt), true), "");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PartitionedDisk,
    ::testing::Values(
        // C: primary, D: and E: logical drives.
        Layout{"LogicalD",
               "start=2048, size=32768, type=6\\nstart=34816, type=5\\nstart=36864, size=40960, type=6\\n"
               "start=79872, type=e\\n",
               {{2048, 32768}, {36864, 40960}, {79872, 51200}},
               'D',
               1},
        // Two primaries and a logical drive: the logical one comes before
        // the second primary.
        Layout{"SecondPrimaryAfterTheLogical",
               "start=2048, size=32768, type=6\\nstart=34816, size=40960, type=5\\nstart=75776, type=6\\n"
               "start=36864, type=6\\n",
               {{2048, 32768}, {36864, 38912}, {75776, 55296}},
               'E',
               2},
        // FAT12 and FAT32 among them: D: is a FAT32 logical drive.
        Layout{"Fat32LogicalBetweenFat12s",
               "start=2048, size=16384, type=1\\nstart=18432, type=5\\nstart=20480, size=81920, type=c\\n"
               "start=104448, type=1\\n",
               {{2048, 16384, 12}, {20480, 81920, 32}, {104448, 26624, 12}},
               'D',
               1}),
    [](const auto& item) { return std::string(item.param.name); });

// DOS letters partitions up to Z:, and here Z: is the PC's own drive: a
// disk the maker made as full as it goes, with a second disk before its
// logical drives, leaves one partition with no letter at all.
TEST(PartitionedDiskLetters, MorePartitionsThanLettersAreNamed) {
  if (!MissingImageTools().empty()) GTEST_SKIP() << "needs mtools, dosfstools";
  TempDir dir;
  const std::string full = (dir / "full.img").string();
  const std::string second = (dir / "second.img").string();
  std::string logical;
  for (int k = 0; k < 23; ++k) logical += " --logical 3";
  const std::string maker = Quote((BuildDir() / "kt-make-hdd-image").string());
  ShellResult made = RunShell(maker + " " + Quote(full) + " 200" + logical + " >/dev/null && " + maker + " " +
                              Quote(second) + " 8 >/dev/null");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string refusal =
      "the hard-disk images hold more DOS partitions than there are drive letters (Z: is the PC's built-in "
      "drive); DOS's order: C: " +
      full + " partition 1, ";
  const struct {
    std::vector<std::string> drives;
    std::string last;  // how the order ends
  } kCases[] = {
      {{"C=" + full}, "Y: " + full + " partition 26, Z: " + full + " partition 27\n"},
      {{"C=" + full, "D=" + second},
       "Z: " + full + " partition 26; no letter left for " + full + " partition 27\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = {"--floppy", "A=" + JoinCommas(DemoDisks())};
    for (const auto& drive : c.drives) arguments.insert(arguments.end(), {"--hdd", drive});
    RunResult run = RunKtInstall(arguments, Keys('C'), dir.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(refusal), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(c.last), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("[:"), std::string::npos) << run.standardError;
  }
}

// The letters given must be those DOS gives: a second image is the second
// hard disk and its first partition takes the letter after every first
// primary partition, before the logical drives.
TEST(PartitionedDiskLetters, DisagreeingLettersAreRefusedShowingDosOrder) {
  if (!MissingImageTools().empty() || !HaveProgram("sfdisk"))
    GTEST_SKIP() << "needs mtools, dosfstools, fdisk";
  TempDir dir;
  const std::string first = (dir / "first.img").string();
  const std::string second = (dir / "second.img").string();
  ShellResult made =
      RunShell("truncate -s 48M " + Quote(first) +
               " && printf 'start=2048, size=32768, type=6\\nstart=34816, type=5\\n"
               "start=36864, type=6\\n' | sfdisk -q " +
               Quote(first) + " && mkfs.fat -F 16 --offset 2048 " + Quote(first) +
               " 16384 >/dev/null 2>&1 && mkfs.fat -F 16 --offset 36864 " + Quote(first) +
               " 30720 >/dev/null 2>&1 && " + Quote((BuildDir() / "kt-make-hdd-image").string()) + " " +
               Quote(second) + " 16 >/dev/null");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string floppies = "A=" + JoinCommas(DemoDisks());
  const std::string folder = (dir / "e").string();
  fs::create_directories(folder);
  const std::string order = "DOS's order: C: " + first + " partition 1, D: " + second +
                            " partition 1, E: " + first + " partition 5";
  const struct {
    std::vector<std::string> drives;
    std::string message;
  } kCases[] = {
      {{"C=" + first, "E=" + second},
       "drive E: (" + second + "): DOS gives this image the letter D:; " + order},
      {{"C=" + first, "D=" + second, "E=" + folder},
       "drive E: (" + folder + ") has the letter DOS gives " + first + " partition 5; " + order},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = {"--floppy", floppies};
    for (const auto& drive : c.drives) arguments.insert(arguments.end(), {"--hdd", drive});
    RunResult run = RunKtInstall(arguments, Keys('C'), dir.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
  }
  // The status line names each letter's partition, in letter order.
  {
    app::Options options;
    options.fixedDisks = {{'C', first}, {'D', second}};
    std::string error;
    auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
    ASSERT_TRUE(pc) << error;
    EXPECT_EQ(app::DriveSummary(*pc),
              "C: " + first + " partition 1  D: " + second + " partition 1  E: " + first + " partition 5");
  }
  // --free takes a partition's letter too, known only once the images are read.
  {
    app::Options options;
    options.fixedDisks = {{'C', first}, {'D', second}};
    options.freeSpace = {{'E', 5000}};
    std::string error;
    auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
    ASSERT_TRUE(pc) << error;
    auto e = std::find_if(pc->machine.drives.begin(), pc->machine.drives.end(),
                          [](const auto& d) { return d.letter == 'E'; });
    ASSERT_NE(e, pc->machine.drives.end());
    EXPECT_EQ(e->freeBytes, std::optional<std::uint64_t>(5000));
    pc.reset();  // its images stay locked while it lives
    options.freeSpace = {{'F', 5000}};
    EXPECT_FALSE(app::DescribePc(options, KT_INSTALL_BINARY, error));
    EXPECT_EQ(error, "--free F=5000: drive F: is no drive of this PC (its drives: C:, D:, E:)");
  }
  // Agreeing letters: the run goes ahead and installs on the second disk.
  RunResult run = RunKtInstall({"--floppy", floppies, "--hdd", "D=" + second, "--hdd", "C=" + first},
                               Keys('D'), dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_TRUE(ExistsOnImage({second, FileSystemOffset(second)}, "KT/KT.BAT"));
}

// A logical drive laid out but never formatted keeps its letter and fails
// as an unformatted disk; C: beside it installs; the user is told how to
// format it. A partition that was formatted and is damaged is still refused.
TEST(PartitionedDiskLetters, AnUnformattedPartitionKeepsItsLetterAndBlocksNothing) {
  if (!MissingImageTools().empty() || !HaveProgram("sfdisk"))
    GTEST_SKIP() << "needs mtools, dosfstools, fdisk";
  TempDir dir;
  const std::string disk = (dir / "uf.img").string();
  ShellResult made =
      RunShell("truncate -s 48M " + Quote(disk) +
               " && printf 'start=2048, size=32768, type=6\\nstart=34816, type=5\\n"
               "start=36864, size=40960, type=6\\n' | sfdisk -q " +
               Quote(disk) + " && mkfs.fat -F 16 --offset 2048 " + Quote(disk) + " 16384 >/dev/null 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  {
    app::Options options;
    options.fixedDisks = {{'C', disk}};
    std::string error;
    auto pc = app::DescribePc(options, KT_INSTALL_BINARY, error);
    ASSERT_TRUE(pc) << error;
    EXPECT_EQ(app::DriveSummary(*pc),
              "C: " + disk + " partition 1  D: " + disk + " partition 5 (not formatted)");
    auto& d = pc->machine.partitionDrives.at('D');
    std::vector<platform::VolumeEntry> entries;
    EXPECT_EQ(d.volume->List({}, entries), platform::dos_error::kMediaError);
    EXPECT_EQ(d.volume->MakeDirectory({}, "KT"), platform::dos_error::kMediaError);
    EXPECT_EQ(d.volume->Notice(), disk +
                                      " partition 5 is not formatted: its drive answers as an unformatted "
                                      "disk; to use it: mkfs.fat --offset 36864 " +
                                      disk + " 20480");
  }
  const std::string before = ReadFile(disk);
  RunResult run =
      RunKtInstall({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + disk}, Keys('C'), dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << run.screenText;
  EXPECT_NE(run.standardError.find("partition 5 is not formatted"), std::string::npos) << run.standardError;
  EXPECT_TRUE(ExistsOnImage({disk, 2048 * 512}, "KT/KT.BAT"));
  const std::string after = ReadFile(disk);
  EXPECT_TRUE(after.compare(34816 * 512, std::string::npos, before, 34816 * 512, std::string::npos) == 0);

  // Formatted, then its boot sector's parameters spoiled: damage, refused whole.
  ASSERT_EQ(RunShell("mkfs.fat -F 16 --offset 36864 " + Quote(disk) +
                     " 20480 >/dev/null 2>&1 && printf '\\000\\000' | dd of=" + Quote(disk) +
                     " bs=1 seek=$((36864*512+11)) conv=notrunc status=none")
                .status,
            0);
  app::Options options;
  options.fixedDisks = {{'C', disk}};
  std::string error;
  EXPECT_FALSE(app::DescribePc(options, KT_INSTALL_BINARY, error));
  EXPECT_NE(error.find("partition 5"), std::string::npos) << error;

  // With nothing formatted there is no drive to give: refused, saying how to go on.
  const std::string lone = (dir / "lone.img").string();
  ASSERT_EQ(RunShell("truncate -s 20M " + Quote(lone) + " && printf 'start=2048, type=6\\n' | sfdisk -q " +
                     Quote(lone))
                .status,
            0);
  options.fixedDisks = {{'C', lone}};
  EXPECT_FALSE(app::DescribePc(options, KT_INSTALL_BINARY, error));
  EXPECT_NE(error.find(lone + ": no FAT file system"), std::string::npos) << error;
  EXPECT_NE(error.find("; format it: mkfs.fat --offset 2048 " + lone + " 19456"), std::string::npos) << error;
}

// The check before the first write runs on every partition: a damaged
// logical D:, FAT32 C: or whole-image file system is refused, named by its
// partition, the image left as it was; the repair the refusal gives runs
// as it stands (fsck.fat reads no partition of a disk), and the run then
// goes ahead. The damage: the first file's first FAT entry marked free in
// every copy.
TEST(PartitionedDiskLetters, ADamagedPartitionIsRefusedByName) {
  if (!MissingImageTools().empty()) GTEST_SKIP() << "needs mtools and dosfstools";
  TempDir dir;
  const struct {
    const char* flags;
    std::size_t partition;
    const char* name;  // how the refusal names it
  } kCases[] = {
      {"48 --logical 20", 1, " partition 5: the file system is damaged"},
      {"40 --fat32", 0, ": the file system is damaged"},
      {"16 --superfloppy", 0, ": the file system is damaged"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    const std::string image = (dir / "pc.img").string();
    ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " + Quote(image) + " " +
                       c.flags + " --force >/dev/null")
                  .status,
              0);
    std::uint64_t offset = 0;
    {
      std::string problem;
      auto opened = platform::OpenHardDiskImage(image, problem);
      ASSERT_TRUE(opened) << problem;
      offset = opened->Partitions().at(c.partition).offset;
    }
    WriteFile(dir / "A.TXT", std::string(5000, 'a'));
    ASSERT_EQ(RunShell("mcopy -i " + Quote(image) + "@@" + std::to_string(offset) + " " +
                       Quote((dir / "A.TXT").string()) + " ::A.TXT")
                  .status,
              0);
    std::string bytes = ReadFile(image);
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[offset + k]); };
    const bool fat32 = at(22) == 0 && at(23) == 0;
    const std::uint64_t reserved = at(14) | at(15) << 8;
    const std::uint64_t fatSectors = fat32 ? (at(36) | at(37) << 8 | at(38) << 16) : (at(22) | at(23) << 8);
    // The file is the root's first entry, where the root starts (FAT16's
    // fixed one, or FAT32's cluster 2) just past the FATs.
    const std::uint64_t root = (reserved + 2 * fatSectors) * 512;
    const std::uint64_t first = at(root + 26) | at(root + 27) << 8 | (fat32 ? at(root + 20) << 16 : 0);
    const std::uint64_t entry = first * (fat32 ? 4 : 2);
    for (std::uint64_t copy = 0; copy < 2; ++copy)
      for (std::uint64_t k = 0; k < (fat32 ? 4u : 2u); ++k)
        bytes[offset + (reserved + copy * fatSectors) * 512 + entry + k] = '\0';
    WriteFile(image, bytes);
    RunResult run = RunKtInstall({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image},
                                 Keys('C'), dir.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(image + c.name), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(image) == bytes) << "the refused run changed the image";

    // The commands: after "write that back: " (a partition) or "repair it
    // with " (a whole-image file system), up to where the advice ends.
    const std::string& said = run.standardError;
    std::size_t from = said.find("write that back: ");
    from = from != std::string::npos ? from + 17 : said.find("repair it with ") + 15;
    ASSERT_LT(from, said.size()) << said;
    std::size_t to = std::min(said.find(" (fsck.fat -n", from), said.find("; then run again", from));
    const std::string repair = said.substr(from, to - from);
    ShellResult repaired = RunShell("cd " + Quote(dir.path().string()) + " && " + repair);
    EXPECT_EQ(FsckProblems({image, offset}), "") << repair << "\n" << repaired.output;
    RunResult again = RunKtInstall({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image},
                                   Keys(c.partition == 0 ? 'C' : 'D'), dir.path());
    EXPECT_EQ(again.exitStatus, 0) << repair << "\n" << again.standardError;
  }
}

// Images in an emulator's own container are named, with the command that
// converts them and the one that converts the installed copy back, and
// left untouched; both commands run as given, and the container made
// again holds the installation.
TEST(PartitionedDiskLetters, ContainersAreRefusedByName) {
  if (!MissingImageTools().empty() || !HaveProgram("qemu-img")) GTEST_SKIP() << "needs qemu-utils";
  TempDir dir;
  const std::string raw = (dir / "raw.img").string();
  ASSERT_EQ(
      RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " + Quote(raw) + " 8 --fat12").status,
      0);
  const struct {
    const char* options;
    const char* format;
  } kContainers[] = {
      {"-O qcow2", "qcow2"},
      {"-O vmdk", "VMDK"},
      {"-O vdi", "VDI"},
  };
  for (const auto& container : kContainers) {
    SCOPED_TRACE(container.options);
    const std::string image = (dir / "pc.disk").string();
    fs::remove(image);
    ShellResult made = RunShell("qemu-img convert -f raw " + std::string(container.options) + " " +
                                Quote(raw) + " " + Quote(image));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string before = ReadFile(image);
    RunResult run = RunKtInstall({"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image},
                                 Keys('C'), dir.path());
    EXPECT_EQ(run.exitStatus, 64);
    const std::string& said = run.standardError;
    EXPECT_NE(said.find(image + " is a " + container.format +
                        " image, not a raw one; make a raw copy to use: qemu-img convert -O raw " + image),
              std::string::npos)
        << said;
    EXPECT_TRUE(ReadFile(image) == before);

    auto between = [&](const std::string& from, const std::string& to) {
      std::size_t start = said.find(from);
      if (start == std::string::npos) return std::string("false");
      start += from.size();
      return said.substr(start, said.find(to, start) - start);
    };
    const std::string toRaw = between("to use: ", " (after");
    const std::string back = between("after installing into it, ", " makes the");
    ShellResult converted = RunShell(toRaw);
    ASSERT_EQ(converted.status, 0) << toRaw << "\n" << converted.output;
    RunResult installed = RunKtInstall(
        {"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + image + ".raw"}, Keys('C'), dir.path());
    ASSERT_EQ(installed.exitStatus, 0) << installed.standardError;
    ShellResult again = RunShell(back);
    ASSERT_EQ(again.status, 0) << back << "\n" << again.output;
    const std::string check = (dir / "check.raw").string();
    ASSERT_EQ(RunShell("qemu-img convert -O raw " + Quote(image) + " " + Quote(check)).status, 0);
    EXPECT_TRUE(ExistsOnImage({check, FileSystemOffset(check)}, "KT/KT.BAT")) << back;
    fs::remove(image + ".raw");
    fs::remove(check);
  }
}

}  // namespace
}  // namespace kt::test
