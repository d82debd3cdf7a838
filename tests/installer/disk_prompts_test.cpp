// The disk-swap prompts of disks 2 and 3: a wrong disk, an open door, and
// two failures on one disk, each counted per disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "installer/install_run.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

struct DiskRun {
  const char* name;
  std::string keysFromDisk2;
  int exitStatus;
  std::function<void(InstallPc& pc, const RunResult& result)> check;
};
void PrintTo(const DiskRun& run, std::ostream* os) { *os << run.name; }

class DiskPrompts : public ::testing::TestWithParam<DiskRun> {};

TEST_P(DiskPrompts, Run) {
  const DiskRun& run = GetParam();
  InstallPc pc;
  RunResult result = pc.Run(KeysToDirectoryWork(false) + run.keysFromDisk2);
  ASSERT_EQ(result.exitStatus, run.exitStatus) << result.standardError << result.screenText;
  run.check(pc, result);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DiskPrompts,
    ::testing::Values(
        // Disk 1 is still in the drive at the first disk-2 prompt.
        DiskRun{"WrongDisk2ThenRight", "<Enter><Snap again>" + KeysFromDisk2("n"), 0,
                [](InstallPc& pc, const RunResult&) {
                  ScreenFile again = pc.Snap("again");
                  EXPECT_TRUE(CellsAre(again, 21, 19, "Unable to locate KESTALY2.EXE on drive A:", kNormal));
                  EXPECT_TRUE(
                      CellsAre(again, 22, 17, "Please check to see that KT DISK # 2 is in A:", kNormal));
                  EXPECT_TRUE(CellsAre(again, 14, 9,
                                       " PUT DISTRIBUTION DISK # 2 IN DRIVE A: Press any key when ready ",
                                       kReverse));
                  // After the right disk: rows 15-22 blanked, then the transfer.
                  ScreenFile disk3 = pc.Snap("disk3");
                  EXPECT_TRUE(CellsAre(disk3, 15, 9, "Transferring KESTALY2.EXE from A: to C:\\KT", kNormal));
                  for (int row : {19, 20, 21, 22})
                    EXPECT_TRUE(CellsAre(disk3, row, 1, std::string(75, ' '), kNormal));
                  EXPECT_TRUE(fs::exists(pc.C() / "KT" / "FOXPRO.OVL"));
                }},
        DiskRun{"Disk3BehindAnOpenDoor",
                "<Disk A:2><Enter><Eject A:><Enter><Snap door><Disk A:3><Enter><Snap manuals>n<Enter>", 0,
                [](InstallPc& pc, const RunResult&) {
                  ScreenFile door = pc.Snap("door");
                  EXPECT_TRUE(CellsAre(door, 21, 19, "You forgot to close the DOOR on drive A:", kNormal));
                  EXPECT_TRUE(CellsAre(door, 22, 19, "Please CLOSE it and then press enter.", kNormal));
                  EXPECT_TRUE(CellsAre(door, 17, 9,
                                       " PUT DISTRIBUTION DISK # 3 IN DRIVE A: Press any key when ready ",
                                       kReverse));
                  EXPECT_TRUE(CellsAre(pc.Snap("manuals"), 18, 9,
                                       "Transferring KESTALY3.EXE from A: to C:\\KT", kNormal));
                  EXPECT_TRUE(fs::exists(pc.C() / "KT" / "FOXPRUN.EXE"));
                }},
        // One failure on each disk: the count starts again for disk 3.
        DiskRun{"OneFailurePerDiskCompletes", "<Enter><Disk A:2><Enter><Enter><Disk A:3><Enter>n<Enter>", 0,
                [](InstallPc& pc, const RunResult&) { EXPECT_TRUE(fs::exists(pc.C() / "KT" / "KT.BAT")); }},
        // No third prompt: the second failure ends the install, its message
        // left standing; nothing copied is removed.
        DiskRun{"TwoFailuresOnDisk2End", "<Enter><Eject A:><Enter><Enter>", 1,
                [](InstallPc& pc, const RunResult& result) {
                  const ScreenFile& end = result.screen;
                  const std::string notSuccessful = " Program installation was ** NOT ** successful ";
                  EXPECT_TRUE(CellsAre(end, 21, 19, "You forgot to close the DOOR on drive A:", kNormal));
                  EXPECT_TRUE(CellsAre(end, 23, 18, notSuccessful.substr(0, 11), kReverse));
                  EXPECT_TRUE(CellsAre(end, 23, 29, " Press any key to EXIT !! ", kReverse));
                  EXPECT_TRUE(CellsAre(end, 23, 55, notSuccessful.substr(37), kReverse));
                  EXPECT_TRUE(fs::exists(pc.C() / "KT" / "KESTALY1.EXE"));
                  EXPECT_TRUE(fs::exists(pc.C() / "KT" / "KT-LICEN.DOC"));
                }}),
    ByName());

}  // namespace
}  // namespace kt::test
