// Hostile archives run through the interpreter as KESTALY1.EXE: members that
// try to leave the directory, links and devices, an archive that expands far
// beyond the disk, thousands of members, damaged data. Each run ends in the
// failure ending with the archive's message on the screen, or installs, and
// nothing is written outside C:\KT.
#include <gtest/gtest.h>

#include <chrono>

#include "faults/fault_pc.h"
#include "faults/hostile_zip.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

using Kind = HostileMember::Kind;

// What a member that got out would be called.
constexpr const char* kEscaped = "KTESCAPE.TXT";

// No member got out of C:\KT: not beside it, not above the PC, not at the
// host's root or in its temporary folder.
testing::AssertionResult StayedInKt(const FaultPc& pc) {
  if (auto only = OnlyCWasWritten(pc); !only) return only;
  for (const auto& [name, content] : TreeOf(pc.C()))
    if (name != "KT" && !name.starts_with("KT/"))
      return testing::AssertionFailure() << "written on C: " << name;
  for (const fs::path& where : {pc.root().parent_path(), pc.root().parent_path().parent_path(), fs::path("/"),
                                fs::temp_directory_path(), fs::path("/tmp")})
    if (fs::exists(where / kEscaped)) return testing::AssertionFailure() << "escaped to " << where;
  return testing::AssertionSuccess();
}

struct HostileCase {
  const char* name;
  std::vector<HostileMember> members;
  const char* message;  // on the last screen
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

HostileMember File(const std::string& name, const std::string& content = "escaped\r\n") {
  return {name, content, Kind::File};
}

class HostileArchive : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, EndsInTheFailureEndingWithNothingOutsideKt) {
  FaultPc pc;
  std::vector<HostileMember> members = GetParam().members;
  members.push_back(File("KT.BAT", "@ECHO OFF\r\n"));
  WriteHostileZip(pc.set().disk1 / "KESTALY1.EXE", members);
  int status = pc.Run(FullInstallKeys());

  EXPECT_EQ(status, 1) << pc.Errors();
  ScreenFile screen = pc.LastScreen();
  bool shown = false;
  for (const std::string& row : screen.rows)
    shown = shown || row.find(GetParam().message) != std::string::npos;
  EXPECT_TRUE(shown) << "no \"" << GetParam().message << "\" on the screen";
  EXPECT_TRUE(StayedInKt(pc));
  EXPECT_EQ(ReadFile(pc.C() / "KT" / "KT.BAT"), "@ECHO OFF\r\n") << "the good member after the bad ones";
}

INSTANTIATE_TEST_SUITE_P(
    Members, HostileArchive,
    testing::Values(
        HostileCase{"ParentDirectory", {File("../KTESCAPE.TXT"), File("../../KTESCAPE.TXT")}, "Refused"},
        HostileCase{"ClimbingThroughALevel", {File("SUB/../../KTESCAPE.TXT")}, "Refused"},
        HostileCase{"BackslashParent", {File("..\\..\\KTESCAPE.TXT")}, "Refused"},
        HostileCase{"Absolute", {File("/tmp/KTESCAPE.TXT"), File("/KTESCAPE.TXT")}, "Refused"},
        HostileCase{"DrivePrefix",
                    {File("C:\\KTESCAPE.TXT"), File("C:KTESCAPE.TXT"), File("A:/KTESCAPE.TXT")},
                    "Refused"},
        HostileCase{
            "SymlinkThenThroughIt", {{"LINK", "/tmp", Kind::Symlink}, File("LINK/KTESCAPE.TXT")}, "Refused"},
        HostileCase{"SymlinkToAFile", {{"PASSWD", "/etc/passwd", Kind::Symlink}}, "(a link)"},
        HostileCase{"Devices", {File("CON"), File("AUX.TXT"), File("SUB/NUL"), File("LPT1")}, "device name"},
        HostileCase{"NoDosName",
                    {File("LONGFILENAME.TEXT"), File("A B.TXT"), File("SUB/TOOLONGNAME/X.TXT")},
                    "Refused"}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// An archive that expands far beyond its own size stops at the disk's free
// space with its message; no partial member is left under its name.
TEST(HostileArchiveSize, ExpandingBeyondTheDiskEndsWithDiskFull) {
  FaultPc pc;
  WriteHostileZip(pc.set().disk1 / "KESTALY1.EXE",
                  {File("KT.BAT", "@ECHO OFF\r\n"), File("ZEROS.DAT", std::string(32 << 20, '\0'))});
  ASSERT_LT(fs::file_size(pc.set().disk1 / "KESTALY1.EXE"), 100000u);
  int status = pc.Run(FullInstallKeys(), {"--free", "C=2000000"});

  EXPECT_EQ(status, 1) << pc.Errors();
  bool shown = false;
  for (const std::string& row : pc.LastScreen().rows)
    shown = shown || row.find("Disk full") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(pc.C() / "KT" / "ZEROS.DAT"));
  for (const auto& entry : fs::directory_iterator(pc.C() / "KT"))
    EXPECT_LT(entry.file_size(), 2000000u) << entry.path() << ": more than the disk had room for";
  EXPECT_TRUE(StayedInKt(pc));
}

TEST(HostileArchiveSize, ThousandsOfMembersAllArrive) {
  FaultPc pc;
  std::vector<HostileMember> members;
  for (int k = 0; k < 3000; ++k)
    members.push_back(File("F" + std::to_string(10000 + k) + ".DAT", std::to_string(k)));
  members.push_back(File("KT.BAT", "@ECHO OFF\r\n"));
  WriteHostileZip(pc.set().disk1 / "KESTALY1.EXE", members);
  // Each member once looked at every entry of the directory (40 seconds for
  // these); the time itself is a benchmark's, the test's limit bounds it.
  int status = pc.Run(FullInstallKeys());

  EXPECT_EQ(status, 0) << pc.Errors();
  EXPECT_EQ(ReadFile(pc.C() / "KT" / "F12999.DAT"), "2999");
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(pc.C() / "KT"))
    count += entry.path().filename().string()[0] == 'F' && entry.path().extension() == ".DAT";
  EXPECT_EQ(count, 3000u);
  EXPECT_TRUE(StayedInKt(pc));
}

TEST(HostileArchiveSize, DamagedDataEndsWithTheMessageAndNoDamagedFile) {
  FaultPc pc;
  const std::string content = "invoice table of the program and data archive\r\n";
  DamageStoredMember(pc.set().disk1 / "KESTALY1.EXE", content);
  int status = pc.Run(FullInstallKeys());

  EXPECT_EQ(status, 1) << pc.Errors();
  bool shown = false;
  for (const std::string& row : pc.LastScreen().rows)
    shown = shown || row.find("damaged") != std::string::npos;
  EXPECT_TRUE(shown);
  if (fs::exists(pc.C() / "KT" / "KTINVOIC.DBF")) {
    EXPECT_EQ(ReadFile(pc.C() / "KT" / "KTINVOIC.DBF"), content);
  }
  EXPECT_TRUE(StayedInKt(pc));
}

}  // namespace
}  // namespace kt::test
