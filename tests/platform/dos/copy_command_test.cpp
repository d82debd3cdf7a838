// COPY as the installer runs it: where the copy goes, what it overwrites,
// and every failure with its message and nothing left behind.
#include "platform/dos/copy_command.h"

#include <gtest/gtest.h>

#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

TEST(CopyArgumentsTest, CutsNamesAndSwitchesAsTheInterpreterDoes) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::string switches;
  } cases[] = {
      {" A:KT-FILES.DOC C:\\KT", {"A:KT-FILES.DOC", "C:\\KT"}, ""},
      {"a,b;c=d\te", {"a", "b", "c", "d", "e"}, ""},
      {"A:X C:\\KT/v /b", {"A:X", "C:\\KT"}, "VB"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    CopyArguments arguments = ParseCopyArguments(c.text);
    EXPECT_EQ(arguments.names, c.names) << c.text;
    EXPECT_EQ(arguments.switches, c.switches) << c.text;
  }
  EXPECT_EQ(ApplyNameTemplate("*.BAK", "KT.DBF"), "KT.BAK");
  EXPECT_EQ(ApplyNameTemplate("NEW?????.*", "KT-FILES.DOC"), "NEWFILES.DOC");
}

class CopyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.Write("disk1/KT-FILES.DOC", "read me first");
    std::filesystem::create_directories(pc.dir / "c/KT");
  }
  // Runs the line at row 11, column 1 and gives the row's text.
  std::string Run(const std::string& line, int expectedExit) {
    pc.console.PlaceCursor(11, 1);
    CommandResult result = pc.dos->RunCommand(line);
    EXPECT_EQ(result.error, 0) << line;
    EXPECT_EQ(result.exitCode, expectedExit) << line;
    EXPECT_TRUE(result.commandFound) << line;
    EXPECT_EQ(pc.console.CursorRow(), 11) << line;
    EXPECT_EQ(pc.console.CursorColumn(), 1) << line;
    std::string row = pc.Row(11);
    pc.console.PlaceCursor(11, 1);
    pc.console.WriteTty(std::string(79, ' '));
    return row;
  }

  DosTestPc pc;
};

TEST_F(CopyCommandTest, CopiesIntoADirectoryOrOntoAFileAndOverwrites) {
  pc.Write("c/KT/kt-featu.doc", "older and longer text");
  pc.Write("disk1/KT-FEATU.DOC", "new");
  std::vector<Progress> seen;
  pc.Boot().SetProgressListener([&](const Progress& progress) { seen.push_back(progress); });
  EXPECT_EQ(Run("COPY A:KT-FILES.DOC C:\\KT", 0), "        1 file(s) copied");
  EXPECT_EQ(pc.Read("c/KT/KT-FILES.DOC"), "read me first");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().file, "KT-FILES.DOC");
  EXPECT_EQ(seen.back().done, 13u);
  EXPECT_TRUE(seen.back().finished);

  EXPECT_EQ(Run("COPY A:KT-FEATU.DOC C:\\KT", 0), "        1 file(s) copied");
  EXPECT_EQ(pc.Read("c/KT/kt-featu.doc"), "new");  // the host name stays as it was
  EXPECT_EQ(Run("COPY A:KT-FILES.DOC C:\\KT\\OTHER.TXT", 0), "        1 file(s) copied");
  EXPECT_EQ(Run("COPY A:KT-FILES.DOC C:\\KT\\*.BAK", 0), "        1 file(s) copied");
  EXPECT_EQ(pc.Listing("c/KT"), "KT-FILES.BAK KT-FILES.DOC OTHER.TXT kt-featu.doc");

  ASSERT_EQ(pc.dos->RunCommand("C:").error, 0);
  ASSERT_EQ(pc.dos->ChangeDirectory("\\KT"), 0);
  EXPECT_EQ(Run("COPY A:*.DOC", 0), "A:\\KT-FEATU.DOC");  // several files, each named, into C:\KT
  EXPECT_EQ(pc.Row(12), "A:\\KT-FILES.DOC");
  EXPECT_EQ(pc.Row(13), "        2 file(s) copied");
}

TEST_F(CopyCommandTest, EachFailureSaysWhyAndCopiesNothing) {
  pc.Write("disk1/BIG.EXE", std::string(5000, 'x'));
  pc.Write("c/KT/KESTALY1.EXE", "old");
  pc.Write("c/KT/LOCKED.DOC", "locked");
  pc.MakeReadOnly("c/KT/LOCKED.DOC");
  pc.Write("disk1/LOCKED.DOC", "new");
  pc.description.drives[1].freeBytes = 1000;
  DosMachine& dos = pc.Boot();
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"COPY A:NONE.DOC C:\\KT", "File not found - A:NONE.DOC"},
      {"COPY A:KT-FILES.DOC C:\\NO\\KT", "Path not found - C:\\NO\\KT"},
      {"COPY Q:KT-FILES.DOC C:\\KT", "Invalid drive"},
      {"COPY A:KT-FILES.DOC Q:\\KT", "Invalid drive"},
      {"COPY C:\\KT\\KESTALY1.EXE A:", "Write protect error writing drive A"},
      {"COPY A:BIG.EXE C:\\KT", "Insufficient disk space"},
      {"COPY A:BIG.EXE C:\\KT\\KESTALY1.EXE", "Insufficient disk space"},
      {"COPY C:\\KT\\KESTALY1.EXE C:\\KT", "File cannot be copied onto itself"},
      {"COPY C:\\KT\\KESTALY1.EXE C:\\KT\\..\\KT\\kestaly1.exe", "File cannot be copied onto itself"},
      {"COPY A:LOCKED.DOC C:\\KT", "Access denied - LOCKED.DOC"},
      {"COPY", "Required parameter missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.line, 1), c.message);
  EXPECT_EQ(pc.Listing("c/KT"), "KESTALY1.EXE LOCKED.DOC");
  EXPECT_EQ(pc.Read("c/KT/KESTALY1.EXE"), "old");
  EXPECT_EQ(pc.Listing("disk1"), "BIG.EXE KT-FILES.DOC LOCKED.DOC");
  EXPECT_EQ(dos.files().FreeBytes('C'), 1000u);

  dos.OpenDoor('A');
  EXPECT_EQ(Run("COPY A:KT-FILES.DOC C:\\KT", 1), "Not ready reading drive A");
  EXPECT_EQ(Run("COPY C:\\KT\\KESTALY1.EXE A:\\", 1), "Not ready writing drive A");
}

}  // namespace
}  // namespace kt::platform::test
