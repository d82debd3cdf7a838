// How runs end: the success screen, the exit status of each ending, and
// Ctrl-Break at a wait.
#include <gtest/gtest.h>

#include <string>

#include "installer/installer_test_helpers.h"

namespace kt::test {
namespace {

constexpr Scheme kS = kColourScheme;

std::string Bars(int count) {
  std::string bars;
  for (int k = 0; k < count; ++k) bars += "═";
  return bars;
}

TEST(ClosingScreens, SuccessScreenAndEndScreenAfterAWholeInstallation) {
  TestPc pc(true);
  RunResult run = pc.Run(std::string(kToDirectoryName) +
                         "<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Snap end><F3>");
  ASSERT_EQ(run.exitStatus, 0) << run.screenText;
  ExpectedScreen expected(kS.normal);
  expected.Put(5, 8, " ╔" + Bars(61) + "╗ ", kS.reverse)
      .Put(6, 8, " ║   YOUR CONFIG.SYS FILE MUST HAVE THE STATEMENTS: FILES=40   ║ ", kS.reverse)
      .Put(7, 8, " ║   AND BUFFERS=20.    SEE KT-INSTL.DOC FOR ADDITIONAL INFO   ║ ", kS.reverse)
      .Put(8, 8, " ╚" + Bars(61) + "╝ ", kS.reverse)
      .Put(10, 1, "       Kestrel Tallybook was SUCCESSFULLY installed.  When the program is", kS.normal)
      .Put(11, 1, "       started it will REQUIRE approximately 440K of free RAM(memory) AND", kS.normal)
      .Put(12, 1, "       500K of disk space for TEMPORARY work files. If EITHER of these is", kS.normal)
      .Put(13, 1, "       not available, the results are unpredictable.", kS.normal)
      .Put(15, 1, "       The FIRST time Kestrel Tallybook is started, it will automatically", kS.normal)
      .Put(16, 1, "       activate a  CONFIGURATION menu.  This menu has the options for you", kS.normal)
      .Put(17, 1, "       to personalize the Kestrel Tallybook program for YOUR own use.", kS.normal)
      .Put(20, 14, " To start Kestrel Tallybook type KT at the DOS prompt ", kS.reverse)
      .Put(22, 28, " --==> END OF INSTALL <==-- ", kS.reverse)
      .Put(23, 29, " Press any key to EXIT !! ", kS.reverse)
      .Cursor(24, 1);
  EXPECT_TRUE(expected.Matches(pc.Snap("end")));
  expected.Cursor(1, 1);
  EXPECT_TRUE(expected.Matches(run.screen));
}

// Ctrl-Break is no key: the wait goes on, and the run ends at the next text
// printed, here the echo of the answer.
TEST(ClosingScreens, CtrlBreakAtAWaitEndsTheRunAtTheNextText) {
  TestPc pc;
  RunResult run = pc.Run("<Enter><CtrlBreak>xY<Enter><Enter>");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_TRUE(CellsAre(run.screen, 17, 63, " ", kS.reverse));
  EXPECT_EQ(run.screen.Text(19, 1, 80), std::string(80, ' '));
}

// Every failure ending goes through the end screen, whose wait takes any key.
TEST(ClosingScreens, EndScreenWaitsForAnyKeyAndTheRunEndsWithStatus1) {
  for (const char* key : {"x", "<Esc>", "<F12>", "<Up>", "<Enter>"}) {
    SCOPED_TRACE(key);
    TestPc pc;
    RunResult run = pc.Run(std::string("<Esc><Snap end>") + key);
    EXPECT_EQ(run.exitStatus, 1);
    ScreenFile atWait = pc.Snap("end");
    EXPECT_EQ(atWait.cursorRow, 24);
    EXPECT_EQ(atWait.cursorColumn, 1);
    EXPECT_EQ(run.screen.cursorRow, 1);
    EXPECT_EQ(run.screen.cursorColumn, 1);
  }
  TestPc pc;
  EXPECT_EQ(pc.Run("<Esc>").exitStatus, 4);  // the end screen still waits
}

}  // namespace
}  // namespace kt::test
