// The directory work of a new installation: an existing directory and each
// recovery choice, a file in the directory's place at any level, the root
// directory, and paths of several levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "installer/install_run.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

const std::string kNotSuccessful = " Program installation was ** NOT ** successful ";

// The three-choice menu with option 2 naming level1, its answer cell empty.
void ExpectThreeChoiceMenu(const ScreenFile& screen, const std::string& level1) {
  EXPECT_TRUE(
      CellsAre(screen, 16, 9, "Do you want to:  1 - Enter a DIFFERENT dir name and/or drive.", kNormal));
  EXPECT_TRUE(CellsAre(screen, 17, 1,
                       std::string(25, ' ') + "2 - Put Kestrel Tallybook in directory " + level1, kNormal));
  EXPECT_TRUE(CellsAre(screen, 18, 1, std::string(25, ' ') + "3 - Terminate the install program.", kNormal));
  EXPECT_TRUE(CellsAre(screen, 20, 9, "Enter your choice ( 1, 2, or 3 ) ", kNormal));
  EXPECT_TRUE(CellsAre(screen, 20, 42, " ", kReverse));
  EXPECT_EQ(screen.cursorRow, 20);
  EXPECT_EQ(screen.cursorColumn, 43);
}

void ExpectExistsMessage(const ScreenFile& screen, const std::string& dir) {
  EXPECT_TRUE(
      CellsAre(screen, 14, 9, "The directory " + dir + " already exists OR could NOT be created.", kNormal));
  EXPECT_FALSE(RowHolds(screen, 10, "Creating directory")) << "the message screen is cleared first";
}

struct DirectoryRun {
  const char* name;
  std::function<void(const fs::path& c)> prepare;
  std::string directoryLine;
  std::string keysAfterConfirmation;  // the menus' keys, then the rest
  int exitStatus;
  std::function<void(InstallPc& pc, const RunResult& result)> check;
};
void PrintTo(const DirectoryRun& run, std::ostream* os) { *os << run.name; }

// Letters, Esc, Enter, function keys and other digits do nothing in a menu.
const std::string kIgnored = "x<Esc><Enter><F1>9";

class DirectoryWork : public ::testing::TestWithParam<DirectoryRun> {};

TEST_P(DirectoryWork, Run) {
  const DirectoryRun& run = GetParam();
  InstallPc pc;
  run.prepare(pc.C());
  RunResult result = pc.Run(KeysToDirectoryWork(false, run.directoryLine) + run.keysAfterConfirmation);
  ASSERT_EQ(result.exitStatus, run.exitStatus) << result.standardError << result.screenText;
  run.check(pc, result);
}

void Nothing(const fs::path&) {}

INSTANTIATE_TEST_SUITE_P(
    Runs, DirectoryWork,
    ::testing::Values(
        DirectoryRun{"ExistingKtChoice2GoesOnInIt",
                     [](const fs::path& c) { fs::create_directories(c / "KT"); }, "",
                     "<Snap menu>" + kIgnored + "2" + KeysFromDisk2("n"), 0,
                     [](InstallPc& pc, const RunResult&) {
                       ScreenFile menu = pc.Snap("menu");
                       ExpectExistsMessage(menu, "\\KT");
                       ExpectThreeChoiceMenu(menu, "\\KT");
                       EXPECT_TRUE(fs::exists(pc.C() / "KT" / "KT.BAT"));
                       // Rows 14-21 were blanked after the choice.
                       EXPECT_TRUE(CellsAre(pc.Snap("disk2"), 16, 1, std::string(75, ' '), kNormal));
                     }},
        DirectoryRun{"ExistingKtChoice1AsksForTheDriveAgain",
                     [](const fs::path& c) { fs::create_directories(c / "KT"); }, "", "1", 4,
                     [](InstallPc&, const RunResult& result) {
                       EXPECT_TRUE(CellsAre(result.screen, 11, 10,
                                            "On which HARD DISK DRIVE will KT be installed (C, D, E, F, G) ",
                                            kNormal));
                     }},
        DirectoryRun{"ExistingKtChoice3Terminates",
                     [](const fs::path& c) { fs::create_directories(c / "KT"); }, "", "3<Enter>", 1,
                     [](InstallPc& pc, const RunResult& result) {
                       EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
                       EXPECT_TRUE(fs::is_empty(pc.C() / "KT"));
                     }},
        // Choosing to go on where a user's file stands in the directory's
        // place would copy onto that file: the run ends unsuccessful with
        // the file as it was.
        DirectoryRun{"FileInPlaceShowsTheMenuTwiceAndKeepsTheFile",
                     [](const fs::path& c) { WriteFile(c / "KT", "a file, not a directory"); }, "",
                     "<Snap menu1>2<Snap menu2>2<Enter>", 1,
                     [](InstallPc& pc, const RunResult& result) {
                       ExpectExistsMessage(pc.Snap("menu1"), "\\KT");
                       ScreenFile again = pc.Snap("menu2");
                       EXPECT_TRUE(CellsAre(again, 14, 1, std::string(75, ' '), kNormal)) << "no message";
                       EXPECT_TRUE(CellsAre(again, 15, 1, std::string(75, ' '), kNormal));
                       ExpectThreeChoiceMenu(again, "\\KT");
                       EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
                       EXPECT_EQ(ReadFile(pc.C() / "KT"), "a file, not a directory");
                     }},
        DirectoryRun{"FileInSecondLevelPlaceKeepsTheFile",
                     [](const fs::path& c) {
                       fs::create_directories(c / "MONEY");
                       WriteFile(c / "MONEY" / "KT", "the user's own");
                     },
                     "\\MONEY\\KT", "2<Enter>", 1,
                     [](InstallPc& pc, const RunResult& result) {
                       EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
                       EXPECT_EQ(ReadFile(pc.C() / "MONEY" / "KT"), "the user's own");
                     }},
        DirectoryRun{"RootDirectoryChoice2InstallsThere", Nothing, "\\", "<Snap menu>2" + KeysFromDisk2("n"),
                     0,
                     [](InstallPc& pc, const RunResult&) {
                       ScreenFile menu = pc.Snap("menu");
                       ExpectExistsMessage(menu, "\\");
                       ExpectThreeChoiceMenu(menu, "\\");
                       EXPECT_TRUE(CellsAre(pc.Snap("disk2"), 10, 9,
                                            "Transferring READ FILES from A: to C:\\", kNormal));
                       EXPECT_TRUE(fs::exists(pc.C() / "KT.BAT"));
                       EXPECT_TRUE(fs::exists(pc.C() / "KT-FILES.DOC"));
                     }},
        DirectoryRun{"SecondLevelMadeBelowAnExistingFirst",
                     [](const fs::path& c) { fs::create_directories(c / "MONEY"); }, "\\MONEY\\KT",
                     KeysFromDisk2("n"), 0,
                     [](InstallPc& pc, const RunResult&) {
                       EXPECT_TRUE(fs::exists(pc.C() / "MONEY" / "KT" / "KT.BAT"));
                     }},
        // Making THREE\FOUR fails silently; entering it shows the menu over
        // the progress line, without a message.
        DirectoryRun{"FourLevelsMenuWithoutMessage", Nothing, "\\ONE\\TWO\\THREE\\FOUR",
                     "<Snap menu>3<Enter>", 1,
                     [](InstallPc& pc, const RunResult& result) {
                       ScreenFile menu = pc.Snap("menu");
                       EXPECT_TRUE(CellsAre(
                           menu, 10, 9, "Creating directory \\ONE\\TWO\\THREE\\FOUR on drive C:", kNormal));
                       EXPECT_TRUE(CellsAre(menu, 14, 1, std::string(75, ' '), kNormal));
                       ExpectThreeChoiceMenu(menu, "\\ONE");
                       EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
                       EXPECT_TRUE(fs::is_directory(pc.C() / "ONE" / "TWO"));
                       EXPECT_TRUE(fs::is_empty(pc.C() / "ONE" / "TWO"));
                     }},
        // Choice 2 with nothing in the way goes on in \ONE\TWO; every copy
        // names the whole path and fails as COPY fails, and the expansion
        // finds no archive: the fatal stop.
        DirectoryRun{"FourLevelsChoice2GoesOnAndTheCopiesFail", Nothing, "\\ONE\\TWO\\THREE\\FOUR",
                     "2" + KeysFromDisk2("n"), 2,
                     [](InstallPc& pc, const RunResult& result) {
                       const std::string whole = "C:\\ONE\\TWO\\THREE\\FOUR";
                       ScreenFile disk3 = pc.Snap("disk3");
                       const std::pair<int, std::string> rows[] = {
                           {10, "        Transferring READ FILES from A: to " + whole},
                           {11, "Path not found - " + whole},
                           {12, "        Transferring KESTALY1.EXE from A: to " + whole},
                           {13, "Path not found - " + whole},
                           {15, "        Transferring KESTALY2.EXE from A: to " + whole},
                           {16, "Path not found - " + whole},
                       };
                       for (const auto& [row, text] : rows)
                         EXPECT_TRUE(CellsAre(disk3, row, 1, text, kNormal)) << row;
                       EXPECT_TRUE(CellsAre(result.screen, 11, 1, "Bad command or file name", kNormal));
                       EXPECT_TRUE(CellsAre(result.screen, 12, 1, "Error 53  at pgm-ctr: 40021 ", 0x07));
                       EXPECT_TRUE(fs::is_empty(pc.C() / "ONE" / "TWO"));
                     }},
        // The file holds the whole path's name: the copies would go onto it.
        DirectoryRun{"FileInFourthLevelPlaceKeepsTheFile",
                     [](const fs::path& c) {
                       fs::create_directories(c / "ONE" / "TWO" / "THREE");
                       WriteFile(c / "ONE" / "TWO" / "THREE" / "FOUR", "the user's own");
                     },
                     "\\ONE\\TWO\\THREE\\FOUR", "<Snap menu>2<Enter>", 1,
                     [](InstallPc& pc, const RunResult& result) {
                       ExpectThreeChoiceMenu(pc.Snap("menu"), "\\ONE");
                       EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
                       EXPECT_EQ(ReadFile(pc.C() / "ONE" / "TWO" / "THREE" / "FOUR"), "the user's own");
                     }},
        // A file above the last level only keeps the copies' path from
        // being found: they fail, and the file stays.
        DirectoryRun{"FileInThirdLevelPlaceTheCopiesFail",
                     [](const fs::path& c) {
                       fs::create_directories(c / "ONE" / "TWO");
                       WriteFile(c / "ONE" / "TWO" / "THREE", "the user's own");
                     },
                     "\\ONE\\TWO\\THREE\\FOUR", "2" + KeysFromDisk2("n"), 2,
                     [](InstallPc& pc, const RunResult& result) {
                       EXPECT_TRUE(CellsAre(pc.Snap("disk2"), 11, 1,
                                            "Path not found - C:\\ONE\\TWO\\THREE\\FOUR", kNormal));
                       EXPECT_TRUE(CellsAre(result.screen, 12, 1, "Error 53  at pgm-ctr: 40021 ", 0x07));
                       EXPECT_EQ(ReadFile(pc.C() / "ONE" / "TWO" / "THREE"), "the user's own");
                     }}),
    ByName());

}  // namespace
}  // namespace kt::test
