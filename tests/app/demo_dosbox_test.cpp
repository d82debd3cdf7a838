// The installed tree runs under DOSBox, the tool users start the
// application with: KT.BAT prints its banner there.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

TEST(DemoDosbox, InstalledKtBatRuns) {
  if (!HaveProgram("dosbox")) GTEST_SKIP() << "dosbox is not installed";
  TempDir dir;
  WriteFile(dir / "install.keys", kWholeInstallation);
  ShellResult install = RunShell("cd " + Quote(dir.path().string()) + " && " + Quote(KT_INSTALL_BINARY) +
                                 " --keys install.keys");
  ASSERT_EQ(install.status, 0) << install.output;

  // COMMAND /C, since DOS redirects no batch file's output by itself.
  WriteFile(dir / "dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount c \"" +
                                     (dir / "kt-pc/C").string() +
                                     "\"\nc:\ncd \\KT\ncommand /c KT > OUT.TXT\nexit\n");
  ShellResult dosbox =
      RunShell("cd " + Quote(dir.path().string()) +
                   " && HOME=. SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf",
               60);
  ASSERT_EQ(dosbox.status, 0) << dosbox.output;
  EXPECT_EQ(ReadFile(dir / "kt-pc/C/KT/OUT.TXT"),
            "KESTREL TALLYBOOK 4.0\r\n"
            "Demo installation is working\r\n"
            "Program files, data files and FoxPro run-time are in place\r\n");
}

}  // namespace
}  // namespace kt::test
