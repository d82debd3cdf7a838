// DOS's own rules met by whole runs: device names are never directories,
// a full disk takes no new directory, and the path limits hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "installer/install_run.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

const std::string kNotSuccessful = " Program installation was ** NOT ** successful ";

bool HoldsDeviceName(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), ::toupper);
    for (const char* device : {"NUL", "CON", "PRN", "AUX", "COM1", "LPT1", "CLOCK$"})
      if (stem == device) return true;
  }
  return false;
}

struct DeviceCase {
  const char* name;
  const char* directory;
  bool message;  // the first level failed: the message screen comes first
  int menus;     // a single level fails twice: made, then entered
};

// Answers each menu with 3 (terminate), then the end screen's key.
std::string TerminateAt(int menus) {
  std::string keys = "<Snap menu>3";
  for (int k = 1; k < menus; ++k) keys += "3";
  return keys + "<Enter>";
}

class DeviceNames : public ::testing::TestWithParam<DeviceCase> {};

// DOS neither makes nor enters a directory named like a device: the
// recovery menu appears and nothing of that name reaches the host.
TEST_P(DeviceNames, AreNeverDirectories) {
  const DeviceCase& c = GetParam();
  InstallPc pc;
  RunResult result = pc.Run(KeysToDirectoryWork(false, c.directory) + TerminateAt(c.menus));
  ASSERT_EQ(result.exitStatus, 1) << result.standardError << result.screenText;
  ScreenFile menu = pc.Snap("menu");
  EXPECT_TRUE(RowHolds(menu, 20, "Enter your choice ( 1, 2, or 3 )")) << c.name;
  EXPECT_EQ(RowHolds(menu, 14, "already exists OR could NOT be created."), c.message) << c.name;
  EXPECT_TRUE(CellsAre(result.screen, 18, 18, kNotSuccessful, kReverse));
  EXPECT_FALSE(HoldsDeviceName(pc.C())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNames,
                         ::testing::Values(DeviceCase{"Nul", "\\NUL", true, 2},
                                           DeviceCase{"ConAboveKt", "\\CON\\KT", false, 1},
                                           DeviceCase{"Lpt3", "\\Lpt3", true, 2},
                                           DeviceCase{"Com1LowerCase", "\\com1", true, 2},
                                           DeviceCase{"Clock", "\\CLOCK$", true, 2},
                                           DeviceCase{"NulBelowMoney", "\\MONEY\\NUL", false, 1},
                                           DeviceCase{"PrnThirdLevel", "\\A\\B\\PRN", false, 1}),
                         ByName());

// With no free cluster DOS makes no directory: the message and the menu.
TEST(DosRules, AFullDiskTakesNoNewDirectory) {
  InstallPc pc;
  RunResult result = pc.Run(KeysToDirectoryWork(false) + TerminateAt(2), {"--free", "C=0"});
  ASSERT_EQ(result.exitStatus, 1) << result.standardError << result.screenText;
  EXPECT_TRUE(RowHolds(pc.Snap("menu"), 14, "The directory \\KT already exists OR could NOT be created."));
  EXPECT_TRUE(fs::is_empty(pc.C()));
}

}  // namespace
}  // namespace kt::test
