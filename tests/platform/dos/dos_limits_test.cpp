// DOS as DOS is: device names, path limits, dates and permissions kept,
// and Ctrl-Break abandoning long work without a partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "archive_test_fixtures.h"
#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

namespace fs = std::filesystem;
using kt::test::NumberText;
using kt::test::Shell;

// 2001-02-03 10:20:30 local time: even seconds, as DOS keeps them.
std::time_t OldStamp() {
  std::tm local{};
  local.tm_year = 101;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

void SetStamp(const fs::path& path, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status;
}

bool HasTemporaryFiles(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".kt-write-")) return true;
  return false;
}

TEST(DosLimits, DeviceNamesAreNeverMadeOrEntered) {
  DosTestPc pc;
  pc.Write("disk1/A.TXT", "a");
  DosMachine& dos = pc.Boot();
  for (const char* path : {"C:\\NUL", "C:\\AUX.DIR", "C:\\con", "C:\\LPT1.X", "C:\\CLOCK$"}) {
    EXPECT_EQ(dos.MakeDirectory(path), 5) << path;
    EXPECT_EQ(dos.ChangeDirectory(path), 76) << path;
  }
  EXPECT_NE(dos.RunCommand("COPY A:A.TXT C:\\PRN.TXT").exitCode, 0);
  EXPECT_EQ(pc.Listing("c"), "");
}

// A directory's path holds 64 characters at most, a file's whole name 79.
TEST(DosLimits, PathsStopWhereDosStops) {
  DosTestPc pc;
  pc.Write("disk1/A.TXT", "a");
  DosMachine& dos = pc.Boot();
  std::string path = "C:";
  for (int level = 0; level < 7; ++level) {  // 9 characters a level
    path += "\\ABCDEFGH";
    EXPECT_EQ(dos.MakeDirectory(path), level < 7 ? 0 : 5) << path;
  }
  path += "\\ABCDEFG";  // 71 characters of directory path
  EXPECT_EQ(dos.MakeDirectory(path), 5);
  ASSERT_EQ(dos.ChangeDirectory("C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH"),
            0);
  // 66 + 13 = 79 characters with the drive: the longest name DOS takes.
  EXPECT_EQ(dos.RunCommand("COPY A:A.TXT C:SHORT.TXT").exitCode, 0);
  EXPECT_EQ(dos.RunCommand("COPY A:A.TXT C:LONGNAME.TXT").exitCode, 0);
}

// A member hundreds of levels deep is refused with a message, the rest of
// the archive expands, and the archive counts as not expanded.
TEST(DosLimits, AMemberTooDeepIsRefused) {
  DosTestPc pc;
  fs::path source = pc.dir / "src";
  fs::path deep = source;
  for (int level = 0; level < 300; ++level) deep /= "D";
  fs::create_directories(deep);
  kt::test::WriteFile(deep / "DEEP.TXT", "deep");
  kt::test::WriteFile(source / "TOP.TXT", "top");
  Shell(source, "zip -qr ../disk1/DEEP.ZIP TOP.TXT D");
  fs::rename(pc.dir / "disk1/DEEP.ZIP", pc.dir / "disk1/DEEP.EXE");
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.ChangeDirectory("C:\\"), 0);
  ASSERT_EQ(dos.RunCommand("C:").exitCode, 0);
  CommandResult result = dos.RunCommand("A:DEEP");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(pc.Read("c/TOP.TXT"), "top");
  bool refused = false;
  for (int row = 1; row <= 25; ++row) refused |= pc.Row(row).find("(path too long)") != std::string::npos;
  EXPECT_TRUE(refused);
  std::size_t deepest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(pc.dir / "c"))
    deepest = std::max(deepest, fs::relative(entry.path(), pc.dir / "c").string().size());
  EXPECT_LE(deepest, 64u);
}

// COPY keeps its source's date and time and no more permission than it had;
// an expanded member gets its archive's date and its read-only attribute.
TEST(DosLimits, DatesAndPermissionsCarryOver) {
  DosTestPc pc;
  pc.Write("disk1/PRIVATE.DOC", "mine");
  chmod(pc.Host("disk1/PRIVATE.DOC").c_str(), 0600);
  SetStamp(pc.dir / "disk1/PRIVATE.DOC", OldStamp());
  fs::path source = pc.dir / "src";
  kt::test::WriteFile(source / "FIXED.DAT", "fixed");
  kt::test::WriteFile(source / "NOTES.TXT", "notes");
  chmod((source / "FIXED.DAT").c_str(), 0444);
  SetStamp(source / "FIXED.DAT", OldStamp());
  SetStamp(source / "NOTES.TXT", OldStamp() + 3600);
  Shell(source, "zip -q ../disk1/PACK.EXE FIXED.DAT NOTES.TXT");
  DosMachine& dos = pc.Boot();
  ASSERT_EQ(dos.RunCommand("COPY A:PRIVATE.DOC C:\\").exitCode, 0);
  ASSERT_EQ(dos.RunCommand("C:").exitCode, 0);
  ASSERT_EQ(dos.RunCommand("A:PACK").exitCode, 0);

  struct stat copied = StatusOf(pc.dir / "c/PRIVATE.DOC");
  EXPECT_EQ(copied.st_mtime, OldStamp());
  EXPECT_EQ(copied.st_mode & 0077, 0u) << "nobody else may read a copy of a private file";
  EXPECT_EQ(StatusOf(pc.dir / "c/FIXED.DAT").st_mtime, OldStamp());
  EXPECT_EQ(StatusOf(pc.dir / "c/NOTES.TXT").st_mtime, OldStamp() + 3600);
  EXPECT_EQ(StatusOf(pc.dir / "c/FIXED.DAT").st_mode & 0222, 0u) << "stored read-only";
  EXPECT_NE(StatusOf(pc.dir / "c/NOTES.TXT").st_mode & 0200, 0u);
}

// Ctrl-Break during a long copy or expansion abandons the file being
// written: nothing under its name, nothing under a temporary one.
TEST(DosLimits, CtrlBreakAbandonsLongWork) {
  DosTestPc pc;
  pc.Write("disk1/BIG.DAT", NumberText(3 << 20, 7));
  fs::path source = pc.dir / "src";
  kt::test::WriteFile(source / "BIG.TXT", NumberText(3 << 20, 9));
  Shell(source, "zip -q ../disk1/PACK.EXE BIG.TXT");
  DosMachine& dos = pc.Boot();
  int asked = 0;
  dos.SetBreakCheck([&] { return ++asked >= 2; });
  CommandResult copy = dos.RunCommand("COPY A:BIG.DAT C:\\");
  EXPECT_NE(copy.exitCode, 0);
  EXPECT_FALSE(fs::exists(pc.dir / "c/BIG.DAT"));
  asked = 0;
  ASSERT_EQ(dos.RunCommand("C:").exitCode, 0);
  CommandResult expand = dos.RunCommand("A:PACK");
  EXPECT_NE(expand.exitCode, 0);
  EXPECT_FALSE(fs::exists(pc.dir / "c/BIG.TXT"));
  EXPECT_FALSE(HasTemporaryFiles(pc.dir / "c"));
  EXPECT_GE(asked, 2);
}

}  // namespace
}  // namespace kt::platform::test
