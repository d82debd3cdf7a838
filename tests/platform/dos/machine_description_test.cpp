// The machine description: its checks, the start drive and the environment.
#include "platform/dos/machine_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace kt::platform {
namespace {

using Kind = DriveDescription::Kind;

TEST(MachineDescriptionTest, ValidationNamesEachProblem) {
  kt::test::TempDir dir;
  std::string folder = dir.path().string() + "/a";
  std::string other = dir.path().string() + "/c";
  std::string inner = other + "/KT";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(inner);
  std::filesystem::create_symlink(other, dir.path() / "c-link");
  std::string image = dir.path().string() + "/disk.img";
  std::ofstream(image) << "image";
  struct Case {
    std::vector<DriveDescription> drives;
    const char* problem;  // a text the one message holds; nullptr: valid
  } cases[] = {
      {{{'A', Kind::Floppy, {folder, folder}, {}}, {'C', Kind::Fixed, {other}, {}}}, nullptr},
      {{{'A', Kind::Floppy, {image, folder}, {}}, {'C', Kind::Fixed, {other}, {}}}, nullptr},
      // Drives that share media, however spelled: the same folder, one inside
      // the other (either way round), a link to it, the same image twice.
      {{{'A', Kind::Floppy, {folder}, {}}, {'C', Kind::Fixed, {folder}, {}}}, "share their media"},
      {{{'A', Kind::Floppy, {inner}, {}}, {'C', Kind::Fixed, {other}, {}}}, "share their media"},
      {{{'C', Kind::Fixed, {other}, {}}, {'A', Kind::Floppy, {folder, inner}, {}}}, "share their media"},
      {{{'C', Kind::Fixed, {inner}, {}}, {'A', Kind::Floppy, {other}, {}}}, "share their media"},
      {{{'A', Kind::Floppy, {folder}, {}},
        {'C', Kind::Fixed, {dir.path().string() + "/c-link/KT/."}, {}},
        {'D', Kind::Fixed, {other}, {}}},
       "share their media"},
      {{{'A', Kind::Floppy, {image}, {}}, {'C', Kind::Fixed, {image}, {}}}, "share their media"},
      {{{'C', Kind::Fixed, {folder}, {}}, {'C', Kind::Fixed, {other}, {}}}, "drive C: is given twice"},
      {{{'C', Kind::Fixed, {folder + "/missing"}, {}}}, "missing does not exist"},
      {{{'A', Kind::Floppy, {folder, folder + "/gone"}, {}}}, "gone does not exist"},
      {{{'1', Kind::Fixed, {folder}, {}}}, "no drive letter"},
      {{{'c', Kind::Fixed, {folder}, {}}}, "no drive letter"},
      {{{'Z', Kind::Fixed, {folder}, {}}}, "built-in drive"},
      {{{'A', Kind::Floppy, {}, {}}}, "has no folder"},
      {{}, "no drive"},
  };
  for (const auto& c : cases) {
    MachineDescription description;
    description.drives = c.drives;
    auto problems = ValidateMachine(description);
    if (!c.problem) {
      EXPECT_TRUE(problems.empty());
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.problem;
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

TEST(MachineDescriptionTest, StartsOnTheFirstFloppyElseTheFirstDrive) {
  MachineDescription description;
  description.drives = {{'C', Kind::Fixed, {"c"}, {}}, {'B', Kind::Floppy, {"b"}, {}}};
  EXPECT_EQ(StartDrive(description), 'B');
  description.drives.pop_back();
  EXPECT_EQ(StartDrive(description), 'C');
}

TEST(MachineDescriptionTest, EnvironmentIsEditedAsDosSetDoes) {
  Environment environment = DefaultEnvironment();
  EXPECT_EQ(FindVariable(environment, "COMSPEC"), "Z:\\COMMAND.COM");
  EXPECT_EQ(FindVariable(environment, "PATH"), "Z:\\");
  SetVariable(environment, "path", "C:\\;Z:\\");
  EXPECT_EQ(FindVariable(environment, "PATH"), "C:\\;Z:\\");
  UnsetVariable(environment, "comspec");
  EXPECT_FALSE(FindVariable(environment, "COMSPEC"));
  EXPECT_EQ(environment.size(), 1u);
}

}  // namespace
}  // namespace kt::platform
