// Whole new installations: the copies from three disks with their prompts,
// the manuals question, the expansion, and what the target disk holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/install_run.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

// Every file of every archive and the read files, as expanded.
Members Installed(bool manuals) {
  // Builds the expected contents by name alone, without a folder, so that each test can put its
  // own target path in front.
  Members all;
  for (const Members& part : {Kestaly1Members(), Kestaly2Members(), Kestaly3Members()})
    all.insert(part.begin(), part.end());
  if (manuals) all.merge(ManualsMembers());
  // Assigning through the index replaces an entry of the same name, whereas insert and merge above
  // keep the one already there.
  for (const std::string& name : ReadFileNames()) all[name] = "read file " + name + "\r\n";
  return all;
}

// The names of every file below a folder, with their contents.
Members Tree(const fs::path& root) {
  // Keys are paths relative to root, so trees from different temporary folders can be compared.
  // Directories themselves are not recorded, so an empty one goes unnoticed.
  Members files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

// Whether the manuals are on the disk and whether they end up installed are separate fields,
// because the user can decline manuals that are there.
struct NewRun {
  const char* name;
  bool manualsOnDisk;
  std::string keysFromDisk2;
  bool manualsInstalled;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const NewRun& run, std::ostream* os) { *os << run.name; }

class NewInstallation : public ::testing::TestWithParam<NewRun> {};

TEST_P(NewInstallation, InstallsIntoKtAndLeavesNoArchive) {
  const NewRun& run = GetParam();
  InstallPc pc(run.manualsOnDisk);
  // Read before the run so that the comparison further down can show that the disks are unchanged.
  Members distribution = Tree(pc.set().disk1.parent_path());
  RunResult result = pc.Run(KeysToDirectoryWork(false) + run.keysFromDisk2);

  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  // The whole tree is compared, so a missing file, an extra file and an archive left behind all
  // fail here, as does any wrong content.
  EXPECT_EQ(Tree(pc.C()), [&] {
    Members expected;
    for (const auto& [name, content] : Installed(run.manualsInstalled)) expected["KT/" + name] = content;
    return expected;
  }());
  EXPECT_EQ(Tree(pc.set().disk1.parent_path()), distribution) << "the distribution media were written";
  EXPECT_TRUE(RowHolds(pc.Snap("end"), 10, "Kestrel Tallybook was SUCCESSFULLY installed."));
  // Only the script for the missing manuals takes the "missing" snapshot, so it is read in that
  // case alone.
  if (!run.manualsOnDisk) {
    ScreenFile missing = pc.Snap("missing");
    EXPECT_TRUE(CellsAre(missing, 21, 10, "Unable to locate the file `MANUALS.EXE' on distribution disk # 3 ",
                         kNormal));
  }
}

// The cases cover manuals taken, declined and absent. The last one spells out its keys because it
// needs a snapshot and a further Enter after the Y, which KeysFromDisk2 does not provide.
INSTANTIATE_TEST_SUITE_P(Runs, NewInstallation,
                         ::testing::Values(NewRun{"ManualsTaken", true, KeysFromDisk2("<Enter>"), true},
                                           NewRun{"ManualsDeclined", true, KeysFromDisk2("n"), false},
                                           // Y, then Routine 1270's key wait.
                                           NewRun{"ManualsMissing", false,
                                                  "<Disk A:2><Enter><Disk A:3><Enter>Y<Snap missing><Enter>"
                                                  "<Snap end><Enter>",
                                                  false}),
                         ByName());

// The screens of the default run at each prompt, cell for cell where the
// transfer fixes them.
TEST(NewInstallationScreens, TransferLinesAndPromptsStandWhereTheyBelong) {
  InstallPc pc;
  RunResult result = pc.Run(KeysToDirectoryWork(false) + KeysFromDisk2());
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;

  ScreenFile disk2 = pc.Snap("disk2");
  EXPECT_TRUE(CellsAre(disk2, 10, 9, "Transferring READ FILES from A: to C:\\KT", kNormal));
  EXPECT_TRUE(CellsAre(disk2, 12, 9, "Transferring KESTALY1.EXE from A: to C:\\KT", kNormal));
  EXPECT_TRUE(
      CellsAre(disk2, 14, 9, " PUT DISTRIBUTION DISK # 2 IN DRIVE A: Press any key when ready ", kReverse));
  // The prompt is 64 cells long from column 9, so column 73 is the first cell after it. This shows
  // that the reverse video stops there.
  EXPECT_EQ(disk2.Attribute(14, 73), kNormal);
  // The wording of the copy report is left open; the row only has to hold something.
  EXPECT_NE(disk2.Text(11, 1, 80).find_first_not_of(' '), std::string::npos) << "no copy report on row 11";
  EXPECT_EQ(disk2.cursorRow, 15);
  EXPECT_EQ(disk2.cursorColumn, 1);

  ScreenFile disk3 = pc.Snap("disk3");
  EXPECT_TRUE(
      CellsAre(disk3, 14, 9, " PUT DISTRIBUTION DISK # 2 IN DRIVE A: Press any key when ready ", kReverse));
  // The transfer line goes on row 15, where the cursor stood at the disk 2 prompt, and that prompt
  // stays visible above it.
  EXPECT_TRUE(CellsAre(disk3, 15, 9, "Transferring KESTALY2.EXE from A: to C:\\KT", kNormal));
  EXPECT_TRUE(
      CellsAre(disk3, 17, 9, " PUT DISTRIBUTION DISK # 3 IN DRIVE A: Press any key when ready ", kReverse));
  EXPECT_TRUE(CellsAre(disk3, 19, 1, std::string(75, ' '), kNormal));

  ScreenFile manuals = pc.Snap("manuals");
  EXPECT_TRUE(CellsAre(manuals, 18, 9, "Transferring KESTALY3.EXE from A: to C:\\KT", kNormal));
  EXPECT_TRUE(
      CellsAre(manuals, 20, 10, "The program documentation will be transfered from A: to C:\\KT", kNormal));
  EXPECT_TRUE(
      CellsAre(manuals, 21, 10, "If you've already extracted the manuals you should respond `N'", kNormal));
  EXPECT_TRUE(
      CellsAre(manuals, 22, 10, "Transfer AND expand the instruction manuals  ( Y or N ) [Y] ", kNormal));
  // The question ends in column 69 and the answer cell is in column 71, with the cursor after it.
  EXPECT_TRUE(CellsAre(manuals, 22, 71, " ", kReverse));
  EXPECT_EQ(manuals.cursorRow, 22);
  EXPECT_EQ(manuals.cursorColumn, 72);
}

// Every copy names the whole path, and each level is made and entered.
TEST(NewInstallationScreens, ThreeLevelPathIsMadeAndCopiedInto) {
  InstallPc pc;
  // The path is typed in lower case, while the transfer lines and the folders on C: are expected
  // in upper case. The manuals are declined, hence Installed(false) below.
  RunResult result = pc.Run(KeysToDirectoryWork(false, "\\money\\kt\\books") + KeysFromDisk2("n"));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;

  EXPECT_TRUE(CellsAre(pc.Snap("disk2"), 12, 9, "Transferring KESTALY1.EXE from A: to C:\\MONEY\\KT\\BOOKS",
                       kNormal));
  EXPECT_TRUE(CellsAre(pc.Snap("disk3"), 15, 9, "Transferring KESTALY2.EXE from A: to C:\\MONEY\\KT\\BOOKS",
                       kNormal));
  Members expected;
  // Each file must lie in the innermost folder. One left in MONEY or MONEY/KT would appear under
  // another key and fail the comparison.
  for (const auto& [name, content] : Installed(false)) expected["MONEY/KT/BOOKS/" + name] = content;
  EXPECT_EQ(Tree(pc.C()), expected);
}

}  // namespace
}  // namespace kt::test
