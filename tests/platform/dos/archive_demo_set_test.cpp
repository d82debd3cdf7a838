// The demo distribution set that kt-make-demo-set writes: its layout, and
// archives that both the expander and unzip read whole.
#include <gtest/gtest.h>

#include <cstdlib>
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
                                               "KT-INVOI", "KT-LICEN.DOC"}));
  EXPECT_EQ(NamesIn(dir / "SET/DISK2"), (Names{"KESTALY2.EXE"}));
  EXPECT_EQ(NamesIn(dir / "SET/DISK3"), (Names{"KESTALY3.EXE", "MANUALS.EXE"}));
  std::string readMe = ReadFile(dir / "SET/DISK1/KT-READ.ME");
  EXPECT_NE(readMe.find("\r\n"), std::string::npos);
  EXPECT_EQ(readMe.find("\n"), readMe.find("\r\n") + 1);  // DOS line ends, no bare LF before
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
