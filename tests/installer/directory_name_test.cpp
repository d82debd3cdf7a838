// The directory name: the rules of a typed name (pure, and as Stage 200
// performs them on the state), and the entry screen with its notice.
#include "dialogs/directory_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/units.h"
#include "installer/fake_pc.h"
#include "installer/installer_test_helpers.h"

namespace kt::test {
namespace {

struct NameCase {
  const char* typed;
  const char* installDir;
  const char* dirLevel1;
  const char* dirLevel2;
  const char* dirLevel3;
};

const NameCase kAccepted[] = {
    {"", "\\KT", "\\KT", "", ""},
    {"kt", "\\KT", "\\KT", "", ""},
    {"\\kt", "\\KT", "\\KT", "", ""},
    {"\\money\\kt", "\\MONEY\\KT", "\\MONEY", "KT", ""},
    {"money\\kt", "\\MONEY\\KT", "\\MONEY", "KT", ""},
    {"\\A\\B\\C", "\\A\\B\\C", "\\A", "B", "C"},
    {"\\A\\B\\C\\D", "\\A\\B\\C\\D", "\\A", "B", "C\\D"},
    {"KT\\", "\\KT\\", "\\KT", "", ""},
    {"\\", "\\", "\\", "", ""},
    {"\\\\A", "\\\\A", "\\", "A", ""},
    {"my_kt-2!", "\\MY_KT-2!", "\\MY_KT-2!", "", ""},
};

// Blank, slash and full stop anywhere; then the characters no DOS name
// holds, of which | < > would also act on the COPY lines.
const char* const kRefused[] = {"MY KT", " KT", "KT ", "KT.DIR", "C:/KT", "A/B", "A|B", "A<B", "A>B", "A\"B",
                                "A*B",   "A?B", "A+B", "A,B",    "A:B",   "A;B", "A=B", "A[B", "A]B"};

TEST(DirectoryName, ParseFollowsTheExamples) {
  for (const NameCase& c : kAccepted) {
    SCOPED_TRACE(c.typed);
    auto name = dialogs::ParseDirectoryName(c.typed);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, (dialogs::DirectoryName{c.installDir, c.dirLevel1, c.dirLevel2, c.dirLevel3}));
  }
  for (const char* typed : kRefused) EXPECT_FALSE(dialogs::ParseDirectoryName(typed).has_value()) << typed;
}

// Stage 200 counts through the name with its own loop fields; it must come
// to the same levels, and ask again for a refused name.
TEST(DirectoryName, Stage200LeavesTheSameLevels) {
  FakeConsole console;
  FakeDos dos;
  for (const NameCase& c : kAccepted) {
    SCOPED_TRACE(c.typed);
    core::Installer in(console, dos);
    in.state.upgradeFlag = "F";
    in.state.dirLevel2 = "OLD";  // from an earlier pass
    in.state.dirLevel3 = "OLD";
    console.line = c.typed;
    EXPECT_EQ(core::Stage200DirectoryName(in), core::Stage::Stage210Confirmation);
    EXPECT_EQ(in.state.installDir, c.installDir);
    EXPECT_EQ(in.state.dirLevel1, c.dirLevel1);
    EXPECT_EQ(in.state.dirLevel2, c.dirLevel2);
    EXPECT_EQ(in.state.dirLevel3, c.dirLevel3);
    EXPECT_EQ(in.state.inputRow, 17);
  }
  for (const char* typed : kRefused) {
    core::Installer in(console, dos);
    console.line = typed;
    EXPECT_EQ(core::Stage200DirectoryName(in), core::Stage::Stage200DirectoryName) << typed;
  }
}

TEST(DirectoryName, EntryScreenForANewInstallationAndAnUpgrade) {
  struct Case {
    const char* keys;
    bool upgrade;
  };
  const Case cases[] = {{"<Enter><Enter><Enter><Enter>C", false}, {"<Enter><Enter>Y<Enter>c", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(DirectoryNameScreen(c.upgrade).Matches(run.screen));
  }
}

// The typed text uses the script's names for the characters it cannot
// type itself.
TEST(DirectoryName, RefusedNameShowsTheNoticeOnRow22) {
  for (const char* typed : {"MY<Space>KT", "KT.DIR", "C:/KT", "A|B", "A<Lt>B", "A<Gt>B", "A\"B", "A*B", "A?B",
                            "A+B", "A,B", "A;B", "A=B", "A[B", "A]B"}) {
    SCOPED_TRACE(typed);
    TestPc pc;
    RunResult run = pc.Run(std::string(kToDirectoryName) + typed + "<Enter>");
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(CellsAre(run.screen, 22, 10, "INVALID DIRECTORY NAME !!!!  Press any key  ", 0x17));
    EXPECT_EQ(run.screen.cursorRow, 23);
    EXPECT_EQ(run.screen.cursorColumn, 1);
  }
}

TEST(DirectoryName, AfterTheNoticeTheEntryStartsAgainWithTheDefault) {
  TestPc pc;
  // Any key ends the notice, a key without a character too.
  RunResult run = pc.Run(std::string(kToDirectoryName) + "my.dir<Enter><F5>");
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(DirectoryNameScreen(false).Matches(run.screen));
}

}  // namespace
}  // namespace kt::test
