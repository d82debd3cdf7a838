// Whole runs through the confirmation: the summary line and its wrap, the
// echoed answers, the re-entry and the refusal.
#include <gtest/gtest.h>

#include <string>

#include "installer/installer_test_helpers.h"

namespace kt::test {
namespace {

constexpr Scheme kS = kColourScheme;
constexpr const char* kNewWording = " Install Kestrel Tallybook on DRIVE C: in a DIRECTORY named ";
constexpr const char* kUpgradeWording = " Previous version was INSTALLED on C: in a DIRECTORY named ";

// The confirmation question's screen: the entry field shows the first level,
// the summary line is left for the caller.
ExpectedScreen ConfirmationScreen(bool upgrade, const std::string& typed, const std::string& dirLevel1) {
  int inputRow = upgrade ? 16 : 17;
  ExpectedScreen screen = DirectoryNameScreen(upgrade);
  screen.Put(inputRow, 47, typed, kS.normal)
      .Blank(inputRow, 47, 25, kS.normal)
      .Put(inputRow, 47, dirLevel1, kS.normal)
      .Put(21, 10, "Are the above selections CORRECT ( Y or N ) [Y] ", kS.normal)
      .Blank(21, 58, 1, kS.reverse)
      .Cursor(21, 59);
  return screen;
}

std::string KeysTo(bool upgrade, const std::string& typed) {
  return std::string(upgrade ? "<Enter><Enter>Y<Enter>C" : kToDirectoryName) + typed + "<Enter>";
}

// Each of the five texts goes on whole to row 20 when it would end past
// column 80.
TEST(Confirmation, SummaryLineWrapsByWholeTexts) {
  struct Case {
    bool upgrade;
    const char* typed;
    const char* dirLevel1;
    std::string row19;  // from column 9
    std::string row20;  // from column 1
  };
  const Case cases[] = {
      {false, "", "\\KT", std::string(kNewWording) + "\\KT ", ""},
      {false, "abcde\\ghij", "\\ABCDE", std::string(kNewWording) + "\\ABCDE\\GHIJ ", ""},
      {false, "abcde\\ghijk", "\\ABCDE", std::string(kNewWording) + "\\ABCDE\\GHIJK", " "},
      {false, "abcde\\ghijkl", "\\ABCDE", kNewWording, "\\ABCDE\\GHIJKL "},
      {false, "\\a\\b\\c\\d\\eeeeeeee\\ffffffff\\g", "\\A", kNewWording,
       "\\A\\B\\C\\D\\EEEEEEEE\\FFFFFFFF\\G "},
      // A typed line longer than the field stays visible to its right.
      {false, "\\abcdefghij\\klmnopqrstuvwxyz", "\\ABCDEFGHIJ", kNewWording,
       "\\ABCDEFGHIJ\\KLMNOPQRSTUVWXYZ "},
      {true, "abcde\\ghijk", "\\ABCDE", std::string(kUpgradeWording) + "\\ABCDE\\GHIJK ", ""},
      {true, "abcde\\ghijkl", "\\ABCDE", std::string(kUpgradeWording) + "\\ABCDE\\GHIJKL", " "},
      {true, "abcde\\ghijklm", "\\ABCDE", kUpgradeWording, "\\ABCDE\\GHIJKLM "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestPc pc;
    RunResult run = pc.Run(KeysTo(c.upgrade, c.typed));
    EXPECT_EQ(run.exitStatus, 4);
    ExpectedScreen expected = ConfirmationScreen(c.upgrade, c.typed, c.dirLevel1);
    expected.Put(19, 9, c.row19, kS.reverse).Put(20, 1, c.row20, kS.reverse);
    EXPECT_TRUE(expected.Matches(run.screen));
  }
}

TEST(Confirmation, NoThenNoEndsOnRow23UnderTheEndScreen) {
  TestPc pc;
  RunResult run = pc.Run(KeysTo(false, "") + "Nn<Down>");
  EXPECT_EQ(run.exitStatus, 1);
  ExpectedScreen expected = ConfirmationScreen(false, "", "\\KT");
  expected.Put(19, 9, std::string(kNewWording) + "\\KT ", kS.reverse)
      .Put(21, 58, "N", kS.normal)
      .Put(22, 10, "Do you want to re-enter the information ( Y or N ) [Y] ", kS.normal)
      .Put(22, 65, "n", kS.normal);
  PutFailureEnding(expected, kS, 23, 18);
  EXPECT_TRUE(expected.Matches(run.screen));
  // What stays of the not-successful line on either side of the key line.
  EXPECT_TRUE(CellsAre(run.screen, 23, 18, " Program in", kS.reverse));
  EXPECT_TRUE(CellsAre(run.screen, 23, 55, "uccessful ", kS.reverse));
}

TEST(Confirmation, EscAtEitherQuestionEndsOnRow14) {
  for (const char* answers : {"<Esc><Esc>", "N<Esc><Esc>"}) {
    SCOPED_TRACE(answers);
    TestPc pc;
    RunResult run = pc.Run(KeysTo(false, "") + answers);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(CellsAre(run.screen, 14, 18, " Program installation was ** NOT ** successful ", kS.reverse));
    EXPECT_TRUE(CellsAre(run.screen, 19, 9, std::string(kNewWording) + "\\KT ", kS.reverse));
  }
}

// Re-entry keeps the distribution drive, asks the hard-disk drive again and
// offers \KT again, whatever was typed before.
TEST(Confirmation, ReEntryGoesBackToTheHardDiskDrive) {
  for (const char* reenter : {"Y", "y", "<Enter>"}) {
    SCOPED_TRACE(reenter);
    TestPc pc;
    RunResult run = pc.Run(KeysTo(false, "money\\kt") + "N" + reenter + "<Snap drive>C<Snap name><Enter>");
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(HardDiskDriveScreen(false).Matches(pc.Snap("drive")));
    EXPECT_TRUE(DirectoryNameScreen(false).Matches(pc.Snap("name")));
    ExpectedScreen expected = ConfirmationScreen(false, "", "\\KT");
    expected.Put(19, 9, std::string(kNewWording) + "\\KT ", kS.reverse);
    EXPECT_TRUE(expected.Matches(run.screen));
  }
}

TEST(Confirmation, NoIsEchoedAndAsksWhetherToReEnter) {
  TestPc pc;
  RunResult run = pc.Run(KeysTo(true, "") + "n");
  EXPECT_EQ(run.exitStatus, 4);
  ExpectedScreen expected = ConfirmationScreen(true, "", "\\KT");
  expected.Put(19, 9, std::string(kUpgradeWording) + "\\KT ", kS.reverse)
      .Put(21, 58, "n", kS.normal)
      .Put(22, 10, "Do you want to re-enter the information ( Y or N ) [Y] ", kS.normal)
      .Blank(22, 65, 1, kS.reverse)
      .Cursor(22, 66);
  EXPECT_TRUE(expected.Matches(run.screen));
}

}  // namespace
}  // namespace kt::test
