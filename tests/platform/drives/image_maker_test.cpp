// kt-make-hdd-image: the images it writes pass fsck.fat, list empty and
// take files in mtools, show their partition in sfdisk, mount in DOSBox,
// and open here as drive C:; under one clock they come out the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

#ifdef KT_MAKE_HDD_IMAGE_BINARY
const char* const kTool = KT_MAKE_HDD_IMAGE_BINARY;
#else
const char* const kTool = "";
#endif

// Holds the exit code, or -1 when the command did not exit normally, with stdout and stderr mixed
// in output.
struct Shell {
  int status;
  std::string output;
};

Shell RunShell(const std::string& command) {
  Shell result{-1, ""};
  // The redirection is appended to the text, so in a list such as "a && b" it covers b alone.
  // Callers that redirect streams themselves wrap the command in braces, which makes it apply to
  // the whole group.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, got);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The shell's own lookup answers, so a tool counts as present if RunShell could start it by that
// name.
bool Have(const char* tool) { return RunShell(std::string("command -v ") + tool).status == 0; }

class ImageMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests below can
    // count on the maker and these four tools. Rarer tools, such as qemu-img and dosbox, are
    // checked in the tests that use them.
    if (!fs::exists(kTool)) GTEST_SKIP() << "kt-make-hdd-image is not part of this build";
    for (const char* tool : {"fsck.fat", "mdir", "mcopy", "sfdisk"})
      if (!Have(tool)) GTEST_SKIP() << "needs " << tool << " (packages dosfstools, mtools, fdisk)";
  }
  kt::test::TempDir dir_;
};

TEST_F(ImageMaker, ImagesAreCleanEmptyAndUsable) {
  struct Case {
    int megabytes;
    const char* flags;
    const char* type;  // in sfdisk's dump; null for a whole-image file system
    int clusterBytes;
  } cases[] = {
      {4, "", "4", 512},
      {32, "", "4", 2048},
      {100, "", "6", 2048},
      {500, "", "6", 8192},
      {2, "--fat12", "1", 512},
      {8, "--superfloppy", nullptr, 1024},
      {20, "--superfloppy --fat12", nullptr, 8192},
      // FAT32 by DOS 7.1's table: 512 bytes up to 260 MB, 4 KB beyond;
      // an LBA type where the partition ends past CHS's reach.
      {40, "--fat32", "b", 512},
      {600, "--fat32", "c", 4096},
      {64, "--superfloppy --fat32", nullptr, 512},
  };
  std::string payload = (dir_ / "payload.txt").string();
  // The 70003 bytes need a chain of clusters in every case: 137 clusters of 512 bytes, or 9 of
  // 8192.
  kt::test::WriteFile(payload, std::string(70000, 'k') + "end");
  for (const auto& c : cases) {
    std::string what = std::to_string(c.megabytes) + " MB " + c.flags;
    // The size is part of the name and differs in each case, because the maker refuses to replace
    // an existing file without --force.
    std::string image = (dir_ / ("disk" + std::to_string(c.megabytes) + ".img")).string();
    Shell made =
        RunShell(std::string(kTool) + " " + image + " " + std::to_string(c.megabytes) + " " + c.flags);
    ASSERT_EQ(made.status, 0) << what << ": " << made.output;
    // One cylinder of 16 heads and 63 sectors is 516096 bytes, and an image is cut down to whole
    // cylinders. For 4 MB, 4194304 / 516096 gives 8, so the file has 4128768 bytes. The expression
    // relies on integer division, from left to right.
    std::uint64_t cylinder = 16 * 63 * 512;
    EXPECT_EQ(fs::file_size(image), std::uint64_t(c.megabytes) * 1048576 / cylinder * cylinder) << what;

    // Stays 0 for a superfloppy, whose file system starts at the first byte; a partitioned image
    // starts it one track in, at sector 63.
    std::uint64_t offset = 0;
    if (c.type) {
      Shell table = RunShell("sfdisk -d " + image);
      EXPECT_NE(table.output.find("start=          63, size="), std::string::npos) << what << table.output;
      EXPECT_NE(table.output.find(std::string("type=") + c.type + ", bootable"), std::string::npos)
          << what << table.output;
      offset = 63 * 512;
    }
    // fsck.fat gets the file system as a file of its own. dd truncates its output first, so
    // nothing of a larger partition from an earlier case remains.
    std::string partition = (dir_ / "partition.img").string();
    std::string extract = "dd if=" + image + " of=" + partition +
                          " bs=512 skip=" + std::to_string(offset / 512) + " conv=sparse status=none";
    ASSERT_EQ(RunShell(extract).status, 0) << what;
    Shell fsck = RunShell("fsck.fat -n " + partition);
    EXPECT_EQ(fsck.status, 0) << what << ": " << fsck.output;
    // FAT32's root directory takes its one cluster.
    EXPECT_NE(fsck.output.find(std::strstr(c.flags, "--fat32") ? " 0 files, 1/" : " 0 files, 0/"),
              std::string::npos)
        << what << ": " << fsck.output;

    // mtools takes the byte offset of the file system after "@@", here 32256 for a partitioned
    // image.
    std::string drive = "-i " + image + "@@" + std::to_string(offset);
    Shell listing = RunShell("mdir " + drive + " ::");
    EXPECT_NE(listing.output.find("No files"), std::string::npos) << what << ": " << listing.output;
    Shell info = RunShell("minfo " + drive + " ::");
    EXPECT_NE(info.output.find("cluster size: " + std::to_string(c.clusterBytes / 512) + " sectors"),
              std::string::npos)
        << what << ": " << info.output;
    std::string back = (dir_ / "back.txt").string();
    // back.txt remains from the case before; -n lets mcopy overwrite it without asking.
    ASSERT_EQ(RunShell("mcopy " + drive + " " + payload + " ::PAYLOAD.TXT && mcopy -n " + drive +
                       " ::PAYLOAD.TXT " + back)
                  .status,
              0)
        << what;
    EXPECT_EQ(kt::test::ReadFile(back), kt::test::ReadFile(payload)) << what;
    // The partition is cut out again, since the earlier copy was made before mcopy wrote to the
    // image.
    ASSERT_EQ(RunShell(extract).status, 0);
    fsck = RunShell("fsck.fat -n " + partition);
    EXPECT_EQ(fsck.status, 0) << what << " with a file: " << fsck.output;

    std::string problem;
    auto opened = kt::platform::OpenHardDiskImage(image, problem);
    ASSERT_TRUE(opened) << what << ": " << problem;
    EXPECT_EQ(opened->Partition().offset, offset) << what;
    // The partition must reach the last byte of the image, leaving no unused tail.
    EXPECT_EQ(opened->Partition().offset + opened->Partition().length, fs::file_size(image)) << what;
    fs::remove(image);
  }
}

// A primary C: and logical drives in an extended partition, each in whole
// cylinders: sfdisk reads the chain, fsck.fat finds every partition clean,
// mtools writes and reads each, and the image opens with every partition.
TEST_F(ImageMaker, LogicalDrivesAreLaidOutAsDosDid) {
  struct Case {
    const char* arguments;
    std::vector<std::string> types;  // sfdisk's, the primary first, then the extended and logical ones
  } cases[] = {
      {"100 --logical 30 --logical 20", {"6", "5", "4", "4"}},
      {"800 --fat32 --logical 300", {"b", "f", "c"}},
  };
  std::string payload = (dir_ / "payload.txt").string();
  kt::test::WriteFile(payload, std::string(70000, 'k') + "end");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string image = (dir_ / "disk.img").string();
    // Both cases write the same disk.img, so the second needs --force.
    Shell made = RunShell(std::string(kTool) + " " + image + " " + c.arguments + " --force");
    ASSERT_EQ(made.status, 0) << made.output;
    Shell table = RunShell("sfdisk -d " + image);
    std::vector<std::string> types;
    // Holds the partitions with a file system, in the order sfdisk prints them; the checks below
    // pair them by index with those of the opened image.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fats;  // start, size in sectors
    std::istringstream lines(table.output);
    for (std::string line; std::getline(lines, line);) {
      auto start = line.find("start=");
      if (start == std::string::npos) continue;
      // Six characters skip "start=", and stoull passes over the padding before the number.
      std::uint64_t first = std::stoull(line.substr(start + 6));
      std::uint64_t size = std::stoull(line.substr(line.find("size=") + 5));
      std::string type = line.substr(line.find("type=") + 5);
      // The primary's line goes on with ", bootable". On a line that ends after the type, find
      // gives npos and substr keeps the whole text.
      type = type.substr(0, type.find(','));
      types.push_back(type);
      // Types 5 and f are the extended partition, a container for the logical drives with no file
      // system of its own.
      if (type != "5" && type != "f") fats.emplace_back(first, size);
      // A cylinder is 1008 sectors. Only the end is tested, because a file system starts one track
      // into its cylinder, after the sector with its table.
      EXPECT_EQ((first + size) % (16 * 63), 0u) << "ends on a cylinder: " << line;
    }
    EXPECT_EQ(types, c.types) << table.output;
    std::string problem;
    auto opened = kt::platform::OpenHardDiskImage(image, problem);
    ASSERT_TRUE(opened) << problem;
    // An assertion that stops the test, as the loop below indexes both lists by the size of fats.
    ASSERT_EQ(opened->Partitions().size(), fats.size());
    for (std::size_t k = 0; k < fats.size(); ++k) {
      EXPECT_EQ(opened->Partitions()[k].offset, fats[k].first * 512);
      EXPECT_EQ(opened->Partitions()[k].length, fats[k].second * 512);
    }
    // An open image is locked against other programs, so it is closed before mtools writes to it.
    opened.reset();
    for (const auto& [first, size] : fats) {
      std::string drive = "-i " + image + "@@" + std::to_string(first * 512);
      ASSERT_EQ(RunShell("mcopy " + drive + " " + payload + " ::PAYLOAD.TXT").status, 0);
      std::string partition = (dir_ / "partition.img").string();
      // Here count is needed as well as skip, since other partitions may follow this one in the
      // image.
      ASSERT_EQ(RunShell("dd if=" + image + " of=" + partition + " bs=512 skip=" + std::to_string(first) +
                         " count=" + std::to_string(size) + " status=none")
                    .status,
                0);
      Shell fsck = RunShell("fsck.fat -n " + partition);
      EXPECT_EQ(fsck.status, 0) << first << ": " << fsck.output;
      EXPECT_NE(fsck.output.find(" 1 files, "), std::string::npos) << first << ": " << fsck.output;
    }
  }
}

// Joins the copies with nothing between them, so the text must bring its own leading space. Used
// below to ask for 24 logical drives, one more than the 23 letters left after C:.
std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k) all += text;
  return all;
}

TEST_F(ImageMaker, RefusesWhatItCannotMake) {
  std::string image = (dir_ / "disk.img").string();
  // The file exists from the start, and most cases pass --force, so their refusal must come from
  // the arguments and not from the file. The first case leaves --force out and gets status 1;
  // errors in the command line give 64, and the unknown option is reported even though --force is
  // missing there.
  kt::test::WriteFile(image, "keep me");
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {image + " 4", 1, "exists; add --force to replace it"},
      {image + " 1 --force", 64, "from 2 to 2047"},
      {image + " 2048 --force", 64, "from 2 to 2047"},
      {image + " 12x --force", 64, "from 2 to 2047"},
      {image + " 2 --force", 64, "2 MB is too small for FAT16 (fewer than 4085 clusters); add --fat12"},
      {image + " 200 --fat12 --force", 64, "too large for FAT12"},
      {image + " 4 --bogus", 64, "unrecognized option '--bogus'\nTry 'kt-make-hdd-image --help'"},
      {image + " 20 --fat32 --force", 64, "20 MB is too small for FAT32 (fewer than 65525 clusters)"},
      {image + " 4 --fat12 --fat32 --force", 64, "usage:"},
      {image + " 40 --logical 1 --force", 64, "--logical takes a whole number of megabytes from 2 to 2047"},
      {image + " 8 --logical 8 --force", 64, "8 MB is too small for the logical drives asked for"},
      {image + " 40 --superfloppy --logical 8 --force", 64, "a superfloppy has no partitions"},
      {image + " 100 --fat32 --logical 20 --force", 64, "logical drive 1 (20 MB) is too small for FAT32"},
      {image + " 200 --force" + Repeated(" --logical 2", 24), 64,
       "24 logical drives asked for; DOS has the letters C: to Z: for a disk's partitions, so at most 23"},
      {image + " 4 --vhd sparse --force", 64, "usage:"},
      {image + " 4 --force --vhd", 64, "usage:"},
      {image, 64, "usage:"},
  };
  for (const auto& c : cases) {
    Shell result = RunShell(std::string(kTool) + " " + c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
  }
  // One check after all the cases is enough: had one of them written to the file, its contents
  // would be gone.
  EXPECT_EQ(kt::test::ReadFile(image), "keep me");
  // Asked for, the usage is an answer: stdout and success; a bad line puts it on stderr.
  Shell help = RunShell("{ " + std::string(kTool) + " --help 2>/dev/null; }");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_NE(help.output.find("usage: kt-make-hdd-image FILE MB"), std::string::npos) << help.output;
  // Inside the braces stdout is thrown away, so what comes back is stderr alone, and position 0
  // means that it opens with the usage.
  EXPECT_EQ(RunShell("{ " + std::string(kTool) + " " + image + " 4 --vhd sparse >/dev/null; }")
                .output.find("usage:"),
            0u);
  // The same file gives way once the arguments are good. Four megabytes come to 4128768 bytes,
  // just above the bound.
  ASSERT_EQ(RunShell(std::string(kTool) + " " + image + " 4 --force").status, 0);
  EXPECT_GT(fs::file_size(image), 4000000u);
}

// qemu-img takes them as VHD files of the size and geometry they state,
// and reads back the same MBR and file system a raw image holds; a dynamic
// one holds only the block of its first sectors.
TEST_F(ImageMaker, VhdFilesAreReadByQemu) {
  if (!Have("qemu-img")) GTEST_SKIP() << "needs qemu-img (package qemu-utils)";
  struct Case {
    int megabytes;
    const char* flags;
    // The geometry sets the size, which falls a little below the megabytes asked for: 963 x 8 x 17
    // is 130968 sectors, where 64 MB would be 131072.
    std::uint64_t sectors;  // cylinders x heads x sectors per track of the VHD geometry
    std::uint64_t start;    // of the file system: one track in, or 0
  } cases[] = {
      {64, "--vhd fixed", 963 * 8 * 17, 17},
      {64, "--vhd dynamic", 963 * 8 * 17, 17},
      {200, "--vhd dynamic", 825 * 16 * 31, 31},
      {600, "--vhd dynamic", 1219 * 16 * 63, 63},
      {8, "--vhd dynamic --superfloppy --fat12", 240 * 4 * 17, 0},
  };
  for (const auto& c : cases) {
    std::string what = std::to_string(c.megabytes) + " MB " + c.flags;
    std::string image = (dir_ / "disk.vhd").string();
    Shell made = RunShell(std::string(kTool) + " " + image + " " + std::to_string(c.megabytes) + " " +
                          c.flags + " --force");
    ASSERT_EQ(made.status, 0) << what << ": " << made.output;
    Shell info = RunShell("qemu-img info -f vpc " + image);
    // qemu-img prints the virtual size in bytes in parentheses, 67055616 for the 64 MB cases.
    EXPECT_NE(info.output.find("(" + std::to_string(c.sectors * 512) + " bytes)"), std::string::npos)
        << what << ": " << info.output;
    // A dynamic file has one 2 MB block, 2097152 bytes, plus its headers and tables, hence the
    // bound of 2200000. A fixed one is the plain sectors followed by a 512-byte footer.
    bool dynamic = std::string(c.flags).find("dynamic") != std::string::npos;
    if (dynamic)
      EXPECT_LT(fs::file_size(image), 2200000u) << what;
    else
      EXPECT_EQ(fs::file_size(image), c.sectors * 512 + 512) << what;

    std::string raw = (dir_ / "disk.raw").string();
    ASSERT_EQ(RunShell("qemu-img convert -f vpc -O raw " + image + " " + raw).status, 0) << what;
    EXPECT_EQ(fs::file_size(raw), c.sectors * 512) << what;
    if (c.start) {
      // sfdisk pads both numbers to 12 columns, so the expected text is built with the same
      // padding: a start of 17 gets ten spaces, and a size of 130968 - 17 = 130951 gets six.
      Shell table = RunShell("sfdisk -d " + raw);
      EXPECT_NE(table.output.find("start=" + std::string(12 - std::to_string(c.start).size(), ' ') +
                                  std::to_string(c.start) + ", size=" +
                                  std::string(12 - std::to_string(c.sectors - c.start).size(), ' ') +
                                  std::to_string(c.sectors - c.start)),
                std::string::npos)
          << what << table.output;
    }
    std::string partition = (dir_ / "partition.img").string();
    ASSERT_EQ(RunShell("dd if=" + raw + " of=" + partition + " bs=512 skip=" + std::to_string(c.start) +
                       " conv=sparse status=none")
                  .status,
              0);
    Shell fsck = RunShell("fsck.fat -n " + partition);
    EXPECT_EQ(fsck.status, 0) << what << ": " << fsck.output;
    // FAT32's root directory takes its one cluster.
    EXPECT_NE(fsck.output.find(std::strstr(c.flags, "--fat32") ? " 0 files, 1/" : " 0 files, 0/"),
              std::string::npos)
        << what << ": " << fsck.output;
  }
}

TEST_F(ImageMaker, DosBoxMountsAndWritesIt) {
  if (!Have("dosbox")) GTEST_SKIP() << "needs dosbox";
  std::string image = (dir_ / "disk.img").string();
  ASSERT_EQ(RunShell(std::string(kTool) + " " + image + " 40").status, 0);
  fs::create_directory(dir_ / "host");
  // The dummy SDL drivers let DOSBox run without a display or sound, and timeout ends it should it
  // hang. Its output on mounting goes to a file on the host directory mounted as D:, where the
  // test can read it.
  std::string command = "cd " + dir_.path().string() +
                        " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -c 'mount d " +
                        (dir_ / "host").string() + "' -c 'imgmount c " + image +
                        " -t hdd -fs fat > d:\\mount.txt' -c 'md c:\\kttest' -c exit";
  // The exit status is left aside; the mount message and the new directory in the image decide.
  RunShell(command);
  EXPECT_NE(kt::test::ReadFile(dir_ / "host" / "MOUNT.TXT").find("Drive C is mounted"), std::string::npos)
      << kt::test::ReadFile(dir_ / "host" / "MOUNT.TXT");
  // 32256 is 63 x 512, the start of the partition. Finding KTTEST there shows that what DOSBox
  // wrote reached the image file.
  EXPECT_NE(RunShell("mdir -i " + image + "@@32256 ::").output.find("KTTEST"), std::string::npos);
}

// The bytes that differ between two images, as offsets.
std::vector<std::size_t> Differences(const std::string& a, const std::string& b) {
  std::vector<std::size_t> offsets;
  // Covers the length both have in common; a tail that only one of them has is not reported.
  for (std::size_t at = 0; at < std::min(a.size(), b.size()); ++at)
    if (a[at] != b[at]) offsets.push_back(at);
  return offsets;
}

TEST_F(ImageMaker, OneClockGivesOneImage) {
  // Makes an image and returns its bytes. The variables stand before the command, so they hold for
  // that one run, and TZ=UTC makes the local time of --clock agree with the epoch seconds.
  auto make = [&](const std::string& name, const std::string& environment, const std::string& arguments) {
    std::string image = (dir_ / name).string();
    Shell made = RunShell("TZ=UTC " + environment + " " + kTool + " " + image + " " + arguments);
    EXPECT_EQ(made.status, 0) << name << ": " << made.output;
    return kt::test::ReadFile(image);
  };
  constexpr std::size_t kBoot = 63 * 512;
  // The serial at 5193216 + 39 follows from the layout. 8 MB gives 16 cylinders and the 3 MB
  // logical drive takes 6, so it begins at cylinder 10. Its boot sector lies a track further on,
  // at sector 10 x 1008 + 63 = 10143, which is byte 5193216.
  struct Case {
    const char* arguments;
    // Where each four-byte serial lies: the disk signature, each volume's
    // serial (FAT32 keeps a second in its backup boot sector). Empty for a
    // VHD, whose footer's time and unique id follow the clock too.
    std::vector<std::size_t> serials;
  } cases[] = {
      {"8", {440, kBoot + 39}},
      {"8 --superfloppy", {39}},
      {"8 --fat12", {440, kBoot + 39}},
      {"40 --fat32", {440, kBoot + 67, kBoot + 6 * 512 + 67}},
      {"8 --logical 3", {440, kBoot + 39, 5193216 + 39}},
      {"8 --vhd fixed", {}},
      {"8 --vhd dynamic", {}},
  };
  // Each case makes four images: two with the same epoch, one with --clock, one a second later.
  // The --clock run also gets an epoch of 1, which lies before 1980 and DOS's range, so equal
  // bytes show that --clock took its place. 760000000 is 1994-01-31T07:06:40 in UTC.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string first = make("a.img", "SOURCE_DATE_EPOCH=760000000", c.arguments);
    // The serials once came from the time of day.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::string again = make("b.img", "SOURCE_DATE_EPOCH=760000000", c.arguments);
    EXPECT_TRUE(first == again) << "first difference at " << Differences(first, again).front();
    // --clock names the same moment in local time, and wins.
    EXPECT_TRUE(make("c.img", "SOURCE_DATE_EPOCH=1",
                     std::string(c.arguments) + " --clock 1994-01-31T07:06:40") == first);
    // Another second changes only the serials.
    std::string later = make("d.img", "SOURCE_DATE_EPOCH=760000001", c.arguments);
    EXPECT_NE(later, first);
    if (!c.serials.empty()) {
      // With two serials, at least 6 of their 8 bytes must differ, and the loop below lets no byte
      // outside them do so.
      std::vector<std::size_t> found = Differences(first, later);
      // A byte of a serial may happen to agree.
      EXPECT_GE(found.size(), 4 * c.serials.size() - 2);
      for (std::size_t at : found) {
        bool inSerial = std::any_of(c.serials.begin(), c.serials.end(),
                                    [at](std::size_t serial) { return at >= serial && at < serial + 4; });
        EXPECT_TRUE(inSerial) << "byte " << at << " differs outside the serials";
      }
    }
    // The names come back in the next case, where the maker, run without --force, would refuse a
    // file that exists.
    for (const char* name : {"a.img", "b.img", "c.img", "d.img"}) fs::remove(dir_ / name);
  }
}

// The two epochs lie just outside what DOS can hold: 315532800 is the first second of 1980, and
// 4354819200 is the first of 2108. The dates cover the same edges, a 29 February in a year without
// one, a missing time and an hour of 24.
TEST_F(ImageMaker, RefusesAClockDosCannotHold) {
  std::string image = (dir_ / "disk.img").string();
  struct Case {
    std::string environment;
    std::string flags;
    const char* message;
  } cases[] = {
      {"SOURCE_DATE_EPOCH=315532799", "",
       "SOURCE_DATE_EPOCH=315532799: DOS's clock holds 1980-01-01T00:00:00"},
      {"SOURCE_DATE_EPOCH=4354819200", "", "SOURCE_DATE_EPOCH=4354819200: DOS's clock holds"},
      {"SOURCE_DATE_EPOCH=12ab", "", "SOURCE_DATE_EPOCH=12ab: expected a whole number of seconds"},
      {"SOURCE_DATE_EPOCH=-5", "", "expected a whole number of seconds"},
      {"", "--clock 1979-12-31T23:59:59", "--clock 1979-12-31T23:59:59: DOS's clock holds"},
      {"", "--clock 2108-01-01T00:00:00", "DOS's clock holds"},
      {"", "--clock 1994-02-29T00:00:00", "--clock 1994-02-29T00:00:00: expected a date and time such as"},
      {"", "--clock 1994-06-01", "expected a date and time"},
      {"SOURCE_DATE_EPOCH=760000000", "--clock=1994-06-01T24:00:00", "expected a date and time"},
      {"", "--clock", "usage:"},
  };
  for (const auto& c : cases) {
    Shell result = RunShell("TZ=UTC " + c.environment + " " + kTool + " " + image + " 8 " + c.flags);
    EXPECT_EQ(result.status, 64) << c.environment << c.flags << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos)
        << c.environment << c.flags << ": " << result.output;
    // A refused time is explained in a single line; only the bare --clock, which lacks its value,
    // brings the longer usage text.
    if (c.flags != "--clock") {
      EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    // No case creates the file, so each one starts without it and a refusal must come before
    // anything is written.
    EXPECT_FALSE(fs::exists(image));
  }
}

// A child holding the file as hold says until killed: "lock" an OFD write
// lock over it all (as a run holds its image), "flock", or "open" read-write
// without a lock (as DOSBox holds a mounted image).
pid_t Hold(const fs::path& file, const std::string& hold) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(file.c_str(), O_RDWR);
    // With l_start and l_len left at 0, the lock runs from the first byte to the end of the file,
    // however far it grows.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // A failed open or lock, or an unknown word in hold, makes this false; the parent then reads
    // 'n' and the test fails with the name of the hold.
    bool held = fd >= 0 && (hold == "open" || (hold == "lock" && fcntl(fd, F_OFD_SETLK, &range) == 0) ||
                            (hold == "flock" && flock(fd, LOCK_EX) == 0));
    char ok = held ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    _exit(0);
  }
  close(ready[1]);
  char ok = 'n';
  EXPECT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << hold;
  close(ready[0]);
  return child;
}

// --force replaces an image only when nobody holds it, and the journal an
// interrupted run left beside it goes with it.
TEST_F(ImageMaker, ReplacesOnlyAnImageNobodyHoldsAndTakesItsJournalAlong) {
  const std::string image = (dir_ / "pc.img").string();
  ASSERT_EQ(RunShell(std::string(kTool) + " " + image + " 8").status, 0);
  const std::string before = kt::test::ReadFile(image);
  // The "open" holder has no lock to find, so the maker names the process instead. That is
  // drives_tests, because the child is a fork of this test program.
  const struct {
    const char* hold;
    std::string words;
  } kHolders[] = {
      {"lock", "is in use by another program (locked)"},
      {"flock", "is in use by another program (locked)"},
      {"open", "is open in drives_tests (pid "},
  };
  for (const auto& holder : kHolders) {
    SCOPED_TRACE(holder.hold);
    pid_t child = Hold(image, holder.hold);
    Shell replaced = RunShell(std::string(kTool) + " " + image + " 16 --force");
    // The child is ended before the checks, so a failing one leaves no holder behind for the next
    // pass.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(replaced.status, 1) << replaced.output;
    EXPECT_NE(replaced.output.find(image + " " + holder.words), std::string::npos) << replaced.output;
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of image.
    EXPECT_TRUE(kt::test::ReadFile(image) == before) << "the image held was replaced";
    // The maker builds a new image under a name with ".kt-new-" in it; a refused run must leave no
    // such file in the directory.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".kt-new-"), std::string::npos) << entry.path();
  }

  const fs::path journal = image + "-journal";
  kt::test::WriteFile(journal, "a step of the image that was");
  // The image is given by a relative name here, yet the message about the journal is expected with
  // the full path.
  Shell replaced = RunShell("cd " + dir_.path().string() + " && " + kTool + " pc.img 16 --force");
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_FALSE(fs::exists(journal)) << "the journal of the replaced image stays beside the new one";
  EXPECT_NE(replaced.output.find(journal.string() + ": removed"), std::string::npos) << replaced.output;
  // 16 MB comes to 32 whole cylinders, 16515072 bytes, so the size tells the new image from the
  // old one of 8 MB.
  EXPECT_EQ(fs::file_size(image), std::uint64_t{16} * 1048576 / (16 * 63 * 512) * (16 * 63 * 512));
}

// A maker killed outright leaves its image-to-be; the next one removes
// those whose maker is gone, and none of a maker still at work.
TEST_F(ImageMaker, SweepsWhatKilledMakersLeft) {
  // A child that has exited and been waited for leaves a process number that no longer belongs to
  // a running process.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path dead = dir_ / ("pc.img.kt-new-" + std::to_string(gone));
  // Belongs to another image's name, yet goes as well: the sweep covers the directory, not just
  // the image being made.
  const fs::path otherDead = dir_ / ("old.img.kt-new-" + std::to_string(gone));
  // The test's own process number stands in for a maker that is still running.
  const fs::path working = dir_ / ("pc.img.kt-new-" + std::to_string(getpid()));
  // Has the same marker but no process number after it, so it must be left alone.
  const fs::path users = dir_ / "notes.kt-new-draft";
  for (const fs::path& file : {dead, otherDead, working, users}) kt::test::WriteFile(file, "partial");
  Shell made = RunShell(std::string(kTool) + " " + (dir_ / "pc.img").string() + " 8");
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(otherDead));
  EXPECT_TRUE(fs::exists(working)) << "a running maker's file was removed";
  EXPECT_TRUE(fs::exists(users)) << "a file of no maker was removed";
}

}  // namespace
