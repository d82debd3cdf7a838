// The built-in interpreter through RunCommand: COMSPEC, drive designators,
// programs found along PATH, archives expanded in the current directory,
// batch files, and the cursor put back afterwards.
#include <gtest/gtest.h>

#include "archive_test_fixtures.h"
#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

class CommandInterpreterTest : public ::testing::Test {
 protected:
  CommandResult RunAt(const std::string& line, int row = 13, int column = 10) {
    pc.console.PlaceCursor(row, column);
    CommandResult result = pc.dos->RunCommand(line);
    EXPECT_EQ(pc.console.CursorRow(), row) << line;
    EXPECT_EQ(pc.console.CursorColumn(), column) << line;
    return result;
  }
  enum class Kind { ZipBehindStub, PlainLha, LhaBehindStub };
  // An archive of the given files made by Info-ZIP or jlha, plain or behind
  // a DOS program's stub.
  std::string Archive(const std::vector<std::pair<std::string, std::string>>& members,
                      Kind kind = Kind::ZipBehindStub) {
    kt::test::TempDir work;
    std::string names;
    for (const auto& [name, content] : members) {
      kt::test::WriteFile(work / name, content);
      names += " " + name;
    }
    if (kind == Kind::ZipBehindStub) {
      kt::test::Shell(work.path(), "zip -q -X plain.zip" + names);
      kt::test::Prepend(kt::test::MzStub(), work / "plain.zip", work / "out.exe");
      kt::test::Shell(work.path(), "zip -q -A out.exe");
    } else {
      kt::test::Shell(work.path(), "jlha -aq plain.lzh" + names);
      kt::test::Prepend(kind == Kind::PlainLha ? "" : kt::test::MzStub(), work / "plain.lzh",
                        work / "out.exe");
    }
    return kt::test::ReadFile(work / "out.exe");
  }

  DosTestPc pc;
};

TEST_F(CommandInterpreterTest, ADriveDesignatorStaysTheCurrentDrive) {
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.CurrentDirectory(), "A:\\");
  CommandResult result = RunAt("c:");
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dos.CurrentDirectory(), "C:\\");
  EXPECT_EQ(dos.CurrentDirectoryOnHost(), pc.Host("c"));

  result = RunAt("Q:");
  EXPECT_EQ(result.error, 0);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(pc.Row(13), "         Invalid drive");  // from the installer's cursor
  EXPECT_EQ(dos.CurrentDirectory(), "C:\\");
}

TEST_F(CommandInterpreterTest, OnlyTheBuiltInInterpreterCanBeStarted) {
  pc.Write("c/COMMAND.COM", "not ours");
  struct Case {
    const char* comspec;  // nullptr: unset
    int error;
  } cases[] = {
      {nullptr, 5},
      {"z:\\command.com", 0},
      {"C:\\NONE.COM", 53},
      {"Q:\\COMMAND.COM", 76},
      {"C:\\NODIR\\COMMAND.COM", 76},
      {"C:\\COMMAND.COM", 75},
      {"A:\\COMMAND.COM", 71},
  };
  for (const auto& c : cases) {
    if (c.comspec) {
      SetVariable(pc.description.environment, "COMSPEC", c.comspec);
    } else {
      UnsetVariable(pc.description.environment, "COMSPEC");
    }
    DosMachine& dos = pc.Boot();
    dos.OpenDoor('A');
    EXPECT_EQ(RunAt("C:").error, c.error) << (c.comspec ? c.comspec : "unset");
    EXPECT_EQ(dos.CurrentDirectory(), c.error == 0 ? "C:\\" : "A:\\") << (c.comspec ? c.comspec : "unset");
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(pc.Row(row), "");
}

TEST_F(CommandInterpreterTest, ALineThatNamesNothingFoundIsABadCommand) {
  pc.Write("c/KT/README.TXT");
  pc.Write("c/KT/HIDDEN.EXE");
  pc.SetDosAttributes("c/KT/HIDDEN.EXE", "0x02");
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.RunCommand("C:").error, 0);
  ASSERT_EQ(dos.ChangeDirectory("\\KT"), 0);
  for (const char* line : {"KESTALY1", "README", "README.TXT", "DIR", "HIDDEN", "KT*", "C:\\"}) {
    CommandResult result = RunAt(line);
    EXPECT_EQ(result.error, 0) << line;
    EXPECT_NE(result.exitCode, 0) << line;
    EXPECT_FALSE(result.commandFound) << line;
    EXPECT_EQ(pc.Row(13), "         Bad command or file name") << line;
  }
}

TEST_F(CommandInterpreterTest, AnArchiveExpandsIntoTheCurrentDirectory) {
  pc.Write("c/KT/KESTALY1.EXE", Archive({{"KT.BAT", "@ECHO OFF\r\n"}, {"KTMAIN.FXP", "program"}}));
  pc.Write("c/KT/KT.BAT", "old batch file");
  pc.description.drives[1].freeBytes = 100000;
  DosMachine& dos = pc.Boot();
  std::vector<std::string> progressFiles;
  dos.SetProgressListener([&](const Progress& progress) { progressFiles.push_back(progress.file); });
  ASSERT_EQ(dos.RunCommand("C:").error, 0);
  ASSERT_EQ(dos.ChangeDirectory("\\KT"), 0);
  std::uint64_t before = dos.files().FreeBytes('C');
  CommandResult result = RunAt("KESTALY1", 11, 1);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.commandFound);
  EXPECT_EQ(pc.Listing("c/KT"), "KESTALY1.EXE KT.BAT KTMAIN.FXP");
  EXPECT_EQ(pc.Read("c/KT/KT.BAT"), "@ECHO OFF\r\n");
  EXPECT_EQ(dos.files().FreeBytes('C'), before - 7 - 11 + 14);
  EXPECT_NE(pc.Row(11), "");  // the expander's own report, from the cursor on
  EXPECT_FALSE(progressFiles.empty());
}

TEST_F(CommandInterpreterTest, LhaArchivesExpandTooPlainOrBehindAStub) {
  pc.Write("c/KESTALY3.EXE", Archive({{"FOXPRUN.EXE", "run-time"}}, Kind::LhaBehindStub));
  pc.Write("c/MANUALS.EXE", Archive({{"KT-MAN1.DOC", "manual"}}, Kind::PlainLha));
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.RunCommand("C:").error, 0);
  EXPECT_EQ(RunAt("KESTALY3", 11, 1).exitCode, 0);
  EXPECT_EQ(RunAt("MANUALS", 11, 1).exitCode, 0);
  EXPECT_EQ(pc.Read("c/FOXPRUN.EXE"), "run-time");
  EXPECT_EQ(pc.Read("c/KT-MAN1.DOC"), "manual");
}

TEST_F(CommandInterpreterTest, AnIncompleteExpansionFailsAndAProgramCannotRun) {
  pc.Write("c/KESTALY2.EXE", Archive({{"FOXPRO.OVL", std::string(4000, 'o')}}));
  pc.Write("c/TOOLS/TOOL.EXE", kt::test::MzStub() + "a real program, not an archive");
  pc.description.drives[1].freeBytes = 1000;
  SetVariable(pc.description.environment, "PATH", "Z:\\;C:\\TOOLS");
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.RunCommand("C:").error, 0);
  CommandResult full = RunAt("kestaly2.exe", 11, 1);
  EXPECT_EQ(full.error, 0);
  EXPECT_NE(full.exitCode, 0);
  EXPECT_TRUE(full.commandFound);
  EXPECT_EQ(pc.Listing("c"), "KESTALY2.EXE TOOLS");

  CommandResult tool = RunAt("TOOL", 20, 1);  // found along PATH
  EXPECT_NE(tool.exitCode, 0);
  EXPECT_TRUE(tool.commandFound);
  EXPECT_EQ(pc.Row(20), "Cannot run TOOL.EXE on this PC");
}

TEST_F(CommandInterpreterTest, BatchFilesRunEchoAndRemLinesAndOthersAsCommands) {
  pc.Write("c/KT/KT.COM", "");
  pc.Write("c/KT/KT.BAT", "@ECHO OFF\r\nREM banner\r\nECHO KESTREL TALLYBOOK 4.0\r\nECHO.\r\nECHO Demo\r\n");
  pc.Write("c/KT/SHOW.BAT", "echo shown\r\n:label\r\nQ:\r\n");
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.RunCommand("C:").error, 0);
  ASSERT_EQ(dos.ChangeDirectory("\\KT"), 0);
  CommandResult result = RunAt("KT.BAT", 1, 1);  // KT alone would find KT.COM first
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(pc.Row(1), "KESTREL TALLYBOOK 4.0");
  EXPECT_EQ(pc.Row(2), "");
  EXPECT_EQ(pc.Row(3), "Demo");
  EXPECT_EQ(pc.Row(4), "");

  RunAt("SHOW", 5, 1);  // ECHO is on again in a new run
  EXPECT_EQ(pc.Row(5), "C:\\KT>echo shown");
  EXPECT_EQ(pc.Row(6), "shown");
  EXPECT_EQ(pc.Row(7), "C:\\KT>Q:");
  EXPECT_EQ(pc.Row(8), "Invalid drive");
}

}  // namespace
}  // namespace kt::platform::test
