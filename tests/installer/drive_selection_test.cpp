// Whole runs through the two drive screens: the distribution drive with the
// probe of KESTALY1.EXE, and the hard-disk drive of Stage 100.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer/installer_test_helpers.h"

namespace kt::test {
namespace {

constexpr Scheme kS = kColourScheme;
constexpr const char* kDistributionQuestion =
    "Which drive contains the DISTRIBUTION disk (A, B, C, D, E)  [A] ";

TEST(DriveSelection, DistributionPromptTakesOnlyAToEEnterAndEsc) {
  TestPc pc;
  RunResult run = pc.Run(std::string(kToDistributionDrive) + "FzY1<F1><Up><Backspace>");
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(DistributionDriveScreen(false).Matches(run.screen));
}

TEST(DriveSelection, EnterOrALetterOfEitherCaseChoosesTheDistributionDrive) {
  for (const char* key : {"<Enter>", "A", "a"}) {
    SCOPED_TRACE(key);
    TestPc pc;
    RunResult run = pc.Run(std::string(kToDistributionDrive) + key);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(HardDiskDriveScreen(false).Matches(run.screen));
  }
}

TEST(DriveSelection, HardDiskPromptIgnoresEnterDigitsOtherLettersAndKeysWithoutACharacter) {
  TestPc pc;
  RunResult run = pc.Run(std::string(kToHardDiskDrive) + "<Enter>1ABHz<F1><Left><Down>");
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(HardDiskDriveScreen(false).Matches(run.screen));
}

TEST(DriveSelection, UpgradeAsksForTheDriveOfTheEarlierVersion) {
  TestPc pc;
  RunResult run = pc.Run("<Enter><Enter>Y<Enter>");
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(HardDiskDriveScreen(true).Matches(run.screen));
}

TEST(DriveSelection, ChosenDriveReplacesTheEscHintInUpperCase) {
  for (const char* key : {"C", "c"}) {
    SCOPED_TRACE(key);
    TestPc pc;
    RunResult run = pc.Run(std::string(kToHardDiskDrive) + key);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(CellsAre(run.screen, 12, 10, " You selected drive C: ", kS.reverse));
    EXPECT_TRUE(CellsAre(run.screen, 14, 10, "its own subdirectory on the C: drive.", kS.normal));
  }
}

TEST(DriveSelection, EscAtEitherDrivePromptEndsOnRow14) {
  struct Case {
    std::string keys;
    ExpectedScreen screen;
  };
  Case cases[] = {
      {std::string(kToDistributionDrive) + "<Esc><Esc>", DistributionDriveScreen(false)},
      {std::string(kToHardDiskDrive) + "<Esc><Esc>", HardDiskDriveScreen(false)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    EXPECT_EQ(run.exitStatus, 1);
    PutFailureEnding(c.screen, kS, 14, 18);
    EXPECT_TRUE(c.screen.Matches(run.screen));
  }
}

// The first archive must be on the distribution disk; every kind of failure
// of the probe gives the disk-1 message and ends the run.
TEST(DriveSelection, FirstArchiveMissingOrDoorOpenEndsWithTheDisk1Message) {
  struct Case {
    const char* name;
    bool removeFile;
    const char* beforeDriveKey;
  };
  const Case cases[] = {{"file missing", true, ""}, {"door open", false, "<Eject A:>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    if (c.removeFile) std::filesystem::remove(pc.disk1 / "KESTALY1.EXE");
    RunResult run = pc.Run(std::string(kToDistributionDrive) + c.beforeDriveKey + "<Enter><Enter>");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(CellsAre(run.screen, 12, 21, "Unable to locate KESTALY1.EXE on drive A:", kS.normal));
    EXPECT_TRUE(
        CellsAre(run.screen, 13, 1,
                 std::string(15, ' ') + "Please check to see that KT DISK # 1 is in drive A:", kS.normal));
    EXPECT_TRUE(CellsAre(run.screen, 16, 18, " Program installation was ** NOT ** successful ", kS.reverse));
    EXPECT_TRUE(CellsAre(run.screen, 9, 10, kDistributionQuestion, kS.normal));
    EXPECT_EQ(run.screen.Text(17, 1, 80), std::string(80, ' '));
  }
}

// A new installation runs both drive letters through the command
// interpreter; without one that is the fatal stop. An upgrade runs nothing.
TEST(DriveSelection, OnlyANewInstallationRunsTheDriveLetters) {
  TestPc pc;
  RunResult newRun = pc.Run(std::string(kToHardDiskDrive) + "C", {"--unset", "COMSPEC"});
  EXPECT_EQ(newRun.exitStatus, 2);
  EXPECT_TRUE(CellsAre(newRun.screen, 14, 1, "Error 5  at pgm-ctr: 10102 ", 0x07)) << newRun.screenText;

  RunResult upgradeRun = pc.Run("<Enter><Enter>Y<Enter>C", {"--unset", "COMSPEC"});
  EXPECT_EQ(upgradeRun.exitStatus, 4);
  EXPECT_TRUE(CellsAre(upgradeRun.screen, 14, 10,
                       "Enter DIRECTORY name where the previous version of KT was installed", kS.normal));
}

}  // namespace
}  // namespace kt::test
