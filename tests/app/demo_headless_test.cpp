// The whole demo installation, headless: from the build tree and from an
// installed prefix.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// Runs program with the whole installation's keys in workDir.
ShellResult InstallHeadless(const fs::path& program, const fs::path& workDir) {
  WriteFile(workDir / "install.keys", kWholeInstallation);
  return RunShell("cd " + Quote(workDir.string()) + " && " + Quote(program.string()) +
                  " --keys install.keys --screen end.txt 2>stderr.txt");
}

TEST(DemoHeadless, InstallsEveryArchiveOnTheDemoPc) {
  TempDir dir;
  ShellResult run = InstallHeadless(KT_INSTALL_BINARY, dir.path());
  ASSERT_EQ(run.status, 0) << run.output << ReadFile(dir / "stderr.txt");
  EXPECT_EQ(run.output, "Installed: C:\\KT is kt-pc/C/KT\n");
  ExpectDemoInstalled(dir / "kt-pc/C");
  // The run ends with the end screen's banner left on the screen.
  ScreenFile end = ParseScreenFile(ReadFile(dir / "end.txt"));
  EXPECT_EQ(end.Text(22, 29, 26), "--==> END OF INSTALL <==--");
}

TEST(DemoHeadless, InstalledProgramFindsItsDemoSet) {
  TempDir prefix, work;
  ShellResult install = RunShell("cmake --install " + Quote(BuildDir().string()) + " --prefix " +
                                 Quote(prefix.path().string()));
  ASSERT_EQ(install.status, 0) << install.output;
  fs::path program = prefix / "bin/kt-install";
  ASSERT_TRUE(fs::exists(program)) << install.output;

  ShellResult run = InstallHeadless(program, work.path());
  ASSERT_EQ(run.status, 0) << run.output << ReadFile(work / "stderr.txt");
  ExpectDemoInstalled(work / "kt-pc/C");
  EXPECT_FALSE(fs::exists(prefix / "kt-pc")) << "the demo PC belongs in the working directory";
}

}  // namespace
}  // namespace kt::test
