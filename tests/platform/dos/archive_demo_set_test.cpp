// The demo distribution set that kt-make-demo-set writes: its layout,
// archives that both the expander and unzip read whole, and floppy images
// that fsck.fat and mtools read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/archives/archive_expander.h"
#include "platform/dos/archive_test_fixtures.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

#ifdef KT_MAKE_DEMO_SET_BINARY
void RunTool(const std::string& arguments) {
  std::string line = std::string("'") + KT_MAKE_DEMO_SET_BINARY + "' " + arguments;
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}
#endif

class DemoSet : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KT_MAKE_DEMO_SET_BINARY
    GTEST_SKIP() << "kt-make-demo-set is not part of this build";
#else
    RunTool("'" + dir.path().string() + "/SET'");
#endif
  }
  TempDir dir;
};

TEST_F(DemoSet, LaysOutTheThreeDisks) {
  using Names = std::set<std::string>;
  EXPECT_EQ(NamesIn(dir / "SET"), (Names{"DISK1", "DISK2", "DISK3"}));
  EXPECT_EQ(NamesIn(dir / "SET/DISK1"), (Names{"KESTALY1.EXE", "KT-FILES.DOC", "KT-FEATU.DOC", "KT-READ.ME",
                                               "KT-INVOI", "KT-LICEN.DOC", "KT-INSTL.DOC"}));
  EXPECT_EQ(NamesIn(dir / "SET/DISK2"), (Names{"KESTALY2.EXE"}));
  EXPECT_EQ(NamesIn(dir / "SET/DISK3"), (Names{"KESTALY3.EXE", "MANUALS.EXE"}));
  std::string readMe = ReadFile(dir / "SET/DISK1/KT-READ.ME");
  EXPECT_NE(readMe.find("\r\n"), std::string::npos);
  EXPECT_EQ(readMe.find("\n"), readMe.find("\r\n") + 1);  // DOS line ends, no bare LF before
  // One date on every file, whenever the set was built: 1994-03-15 10:00 UTC.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "SET")) {
    struct stat info {};
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    if (S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_mtime, 763725600) << entry.path();
    }
  }
}

TEST_F(DemoSet, EachArchiveIsAProgramThatExpandsWhole) {
  struct ArchiveCase {
    const char* file;
    std::vector<const char*> holds;
    std::vector<const char*> lacks;
  };
  // FOXPRORT.EXE would make an upgrade look like one from the older run-time;
  // CUSTOMER.DBF and INVOICE.DBF are the user's and must survive an upgrade.
  const ArchiveCase cases[] = {
      {"DISK1/KESTALY1.EXE",
       {"KT.BAT", "CONFIG.FX", "KTPRTCDE.DBF", "KTNAME.TXT"},
       {"CUSTOMER.DBF", "INVOICE.DBF"}},
      {"DISK2/KESTALY2.EXE", {"FOXPRO.OVL"}, {}},
      {"DISK3/KESTALY3.EXE", {"FOXPRUN.EXE"}, {"FOXPRORT.EXE"}},
      {"DISK3/MANUALS.EXE", {"KT-MAN1.DOC"}, {}},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path archive = dir / "SET" / c.file;
    EXPECT_EQ(ReadFile(archive).substr(0, 2), "MZ");
    Shell(dir.path(), "unzip -l '" + archive.string() + "'");  // fails on a stub's unmoved offsets too

    fs::path out = dir / (std::string("out-") + archive.stem().string());
    fs::create_directories(out);
    RecordingSink sink(out);
    std::string tty;
    auto outcome = ExpandHostFile(archive, sink, [&](std::string_view t) { tty += t; }, {});
    EXPECT_TRUE(outcome.isArchive);
    EXPECT_TRUE(outcome.complete) << tty;
    EXPECT_EQ(tty.find("Refused"), std::string::npos) << tty;
    for (const char* name : c.holds) EXPECT_TRUE(fs::exists(out / name)) << name;
    for (const char* name : c.lacks) EXPECT_FALSE(fs::exists(out / name)) << name;
  }
  std::string bat = ReadFile(dir / "out-KESTALY1/KT.BAT");
  EXPECT_TRUE(bat.starts_with("@ECHO OFF\r\n")) << bat;
  EXPECT_NE(bat.find("ECHO KESTREL TALLYBOOK 4.0\r\n"), std::string::npos) << bat;
  EXPECT_EQ(ReadFile(dir / "out-KESTALY3/FOXPRUN.EXE").substr(0, 2), "MZ");
}

using Files = std::vector<std::pair<std::string, std::string>>;
Files SortedFilesBeneath(const fs::path& folder) {
  Files files = FilesBeneath(folder);
  std::sort(files.begin(), files.end());
  return files;
}

// Each image is a sound 1.44 MB FAT12 disk holding its folder's files byte
// for byte, stamped with the set's date; the same texts give the same images.
TEST_F(DemoSet, WritesEachDiskAsAFloppyImageOfTheSameFiles) {
  if (std::system("command -v mcopy >/dev/null && command -v fsck.fat >/dev/null") != 0) {
    GTEST_SKIP() << "mtools and dosfstools are not installed";
  }
#ifdef KT_MAKE_DEMO_SET_BINARY
  RunTool("--images '" + (dir / "IMAGES").string() + "'");
  RunTool("--images '" + (dir / "AGAIN").string() + "'");
#endif
  for (const char* disk : {"1", "2", "3"}) {
    SCOPED_TRACE(disk);
    fs::path image = dir / "IMAGES" / (std::string("disk") + disk + ".img");
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(fs::file_size(image), 1474560u);
    Shell(dir.path(), "fsck.fat -n '" + image.string() + "'");
    fs::path out = dir / (std::string("read-") + disk);
    fs::create_directories(out);
    Shell(dir.path(), "mcopy -m -i '" + image.string() + "' '::*' '" + out.string() + "'");
    EXPECT_EQ(SortedFilesBeneath(out), SortedFilesBeneath(dir / "SET" / (std::string("DISK") + disk)));
    struct stat copied {};
    ASSERT_EQ(stat((out / (std::string("KESTALY") + disk + ".EXE")).c_str(), &copied), 0);
    std::tm local{};
    localtime_r(&copied.st_mtime, &local);
    EXPECT_EQ(std::vector<int>({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour}),
              std::vector<int>({1994, 3, 15, 10}));
    EXPECT_EQ(ReadFile(image), ReadFile(dir / "AGAIN" / image.filename()));
  }
}

// A disk that does not fit stops the tool before it writes any image.
TEST_F(DemoSet, RefusesADiskThatDoesNotFitAndWritesNoImage) {
#ifdef KT_MAKE_DEMO_SET_BINARY
  fs::copy(fs::path(KT_SOURCE_DIR) / "demo", dir / "DEMO", fs::copy_options::recursive);
  WriteFile(dir / "DEMO/kestaly2/BIG.DAT", NoiseOf(1500000, 7));
  std::string line = std::string("'") + KT_MAKE_DEMO_SET_BINARY + "' --source '" + (dir / "DEMO").string() +
                     "' --images '" + (dir / "OUT").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(dir / "err.txt").find("KESTALY2.EXE does not fit on a 1.44 MB disk"), std::string::npos)
      << ReadFile(dir / "err.txt");
  EXPECT_FALSE(fs::exists(dir / "OUT") && !fs::is_empty(dir / "OUT"));
#endif
}

TEST_F(DemoSet, LaysOutEarlierVersionsForAnUpgrade) {
#ifdef KT_MAKE_DEMO_SET_BINARY
  RunTool("--earlier-version '" + (dir / "OLD").string() + "'");
  RunTool("--earlier-version '" + (dir / "OLDER").string() + "' --foxprort");
#endif
  for (const char* name : {"FOXPRUN.EXE", "KTPRTCDE.DBF", "CONFIG.FX", "KT.BAT", "KTNAME.TXT", "KTRF.COM",
                           "READ-ME.TXT", "FOXUSER.DBF", "FOXUSER.FPT", "CUSTOMER.DBF"}) {
    EXPECT_TRUE(fs::exists(dir / "OLD" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "OLD/FOXPRORT.EXE"));
  EXPECT_TRUE(fs::exists(dir / "OLDER/FOXPRORT.EXE"));
  EXPECT_FALSE(fs::exists(dir / "OLDER/FOXPRUN.EXE"));
  EXPECT_TRUE(fs::exists(dir / "OLDER/CUSTOMER.DBF"));
}

}  // namespace
}  // namespace kt::test
