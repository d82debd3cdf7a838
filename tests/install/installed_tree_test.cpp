// `cmake --install` into a prefix: the programs, the demo set with its
// texts, the manual pages; the installed programs run from any folder and
// read only what was installed with them.
#include <gtest/gtest.h>

#include "install/install_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// Installs the build into a temporary prefix before each test, then looks at the files there and
// runs the programs from it. SetUp fills prefix, and the tests that run programs by name put bin
// at the front of PATH, so the shell finds the installed ones first. Each test has its own prefix,
// so one may change an installed file without affecting the others.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellResult install = RunShell("cmake --install " + Quote(BuildDir().string()) + " --prefix " +
                                   Quote(prefix.path().string()));
    // A fatal failure in SetUp keeps the test body from running on an incomplete prefix.
    ASSERT_EQ(install.status, 0) << install.output;
  }
  TempDir prefix;
  // Must stay below prefix: members are initialised in order of declaration, and this one reads
  // it.
  fs::path bin = prefix / "bin";
};

TEST_F(InstalledTree, HoldsEachProgramItsManualPageAndTheDemoSet) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::is_regular_file(bin / program));
    EXPECT_TRUE(fs::is_regular_file(prefix / ("share/man/man1/" + program + ".1.gz")));
  }
  for (const char* file :
       {"share/kt-install/demo-set/DISK1/KESTALY1.EXE", "share/kt-install/demo-set/DISK3/MANUALS.EXE",
        "share/kt-install/demo/disk1/KT-READ.ME", "share/doc/kt-install/copyright",
        "share/doc/kt-install/changelog.gz", "share/bash-completion/completions/kt-install"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
}

TEST_F(InstalledTree, RunsTheDemoPcFromAnyFolderByItsNameOnPath) {
  TempDir elsewhere;
  ShellResult run = InstallDemoFromPath(bin, elsewhere.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "Installed: C:\\KT is kt-pc/C/KT\n");
  ExpectDemoInstalled(elsewhere / "kt-pc/C");
}

TEST_F(InstalledTree, ManFindsThePagesBesideTheProgramsOnPath) {
  if (!HaveProgram("man")) GTEST_SKIP() << "man is not installed (package man-db)";
  for (const std::string& program : kPrograms) {
    // With -w man prints the page's path instead of the page; man-db works out share/man from the
    // bin folder on PATH.
    ShellResult page = RunShell("PATH=" + Quote(bin.string()) + ":\"$PATH\" man -w " + program);
    EXPECT_EQ(page.output, (prefix / ("share/man/man1/" + program + ".1.gz")).string() + "\n");
  }
}

TEST_F(InstalledTree, DemoSetToolReadsTheInstalledTexts) {
  if (!HaveProgram("mtype")) GTEST_SKIP() << "mtools is not installed";
  fs::path readMe = prefix / "share/kt-install/demo/disk1/KT-READ.ME";
  // The added line marks this copy, so finding it in disk1.img shows that the tool read the
  // installed text.
  WriteFile(readMe, ReadFile(readMe) + "INSTALLED COPY\n");
  TempDir elsewhere;
  ShellResult make = RunShell("cd " + Quote(elsewhere.path().string()) + " && PATH=" + Quote(bin.string()) +
                              ":\"$PATH\" kt-make-demo-set --images . && mtype -i disk1.img ::KT-READ.ME");
  ASSERT_EQ(make.status, 0) << make.output;
  EXPECT_NE(make.output.find("INSTALLED COPY"), std::string::npos) << make.output;
}

}  // namespace
}  // namespace kt::test
