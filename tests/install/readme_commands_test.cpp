// The README's command lines, typed as written and in order by a newcomer:
// the Quick start into a fresh build folder, then the sections on floppy
// images and hard-disk images in a fresh folder. The README cannot drift
// from what the programs and the build do.
#include <gtest/gtest.h>

#include <string_view>

#include "install/install_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The keys of an installation from floppies in A: or from a CD-ROM in D:
// onto the hard disk drive, new or into the same \KT again (the directory
// exists: 2 goes on).
std::string InstallationKeys(bool cdrom, char drive, bool again) {
  std::string keys = std::string(cdrom ? "<Enter><Enter><Enter>D" : "<Enter><Enter><Enter><Enter>") + drive +
                     "<Enter><Enter>" + (again ? "2" : "");
  return keys + (cdrom ? "<Enter><Enter><Enter><Enter>" : "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>");
}

// The drive a line's comment says to answer for the hard disk, else C.
char HardDiskDrive(const std::string& command) {
  auto at = command.find("# answer ");
  return at == std::string::npos ? 'C' : command[at + 9];
}

// The folder a command's --hdd C=FOLDER names, or empty.
std::string HardDiskOf(const std::string& command) {
  auto at = command.find("--hdd C=");
  if (at == std::string::npos) return "";
  at += 8;
  return command.substr(at, command.find(' ', at) - at);
}

class ReadmeCommands : public ::testing::Test {
 protected:
  // Runs the command in work, with HOME there too; its output is kept in
  // last. kt-install gets a key script, which types what a user would.
  void Run(std::string command, int timeoutSeconds = 300) {
    SCOPED_TRACE(command);
    for (std::string_view program : {"build/kt-install", "scripts/demo"}) {
      if (!command.starts_with(program)) continue;
      std::string hardDisk = HardDiskOf(command);
      bool again = !hardDisk.empty() && fs::is_directory(work / hardDisk / "KT");
      WriteFile(work / "run.keys", InstallationKeys(command.find("--cdrom") != std::string::npos,
                                                    HardDiskDrive(command), again));
      command.insert(program.size(), " --keys " + Quote((work / "run.keys").string()));
    }
    // scripts/demo from the checkout, building into the fresh folder.
    if (command.starts_with("scripts/")) {
      command = "BUILD_DIR=" + Quote((work / "build").string()) + " " + Quote(KT_SOURCE_DIR) + "/" + command;
    }
    // HOME is set before the line is read, for its ~ to be the test's.
    ShellResult result =
        RunShell("export HOME=" + Quote(home.string()) + " && unset BUILD_DIR CMAKE_ARGS && cd " +
                     Quote(work.path().string()) + " && " + command,
                 timeoutSeconds);
    ASSERT_EQ(result.status, 0) << result.output;
    last = result.output;
  }

  TempDir work;
  fs::path home = work / "home";
  std::string last;
};

TEST_F(ReadmeCommands, RunAsWrittenInOrderFromAFreshBuild) {
#ifdef KT_SANITIZED
  GTEST_SKIP() << "the fresh build is a plain one whatever this build is; the plain suite runs it";
#endif
  fs::create_directories(home);
  std::vector<std::string> quickStart = ReadmeSection("Quick start");
  ASSERT_FALSE(quickStart.empty());
  ASSERT_EQ(quickStart[0], "scripts/demo");
  // A fresh build of the programs only, then the demo installation.
  ASSERT_NO_FATAL_FAILURE(Run(quickStart[0], 1500));
  EXPECT_NE(last.find("Installed: C:\\KT is kt-pc/C/KT\n"), std::string::npos) << last;
  ExpectDemoInstalled(work / "kt-pc/C");
  EXPECT_FALSE(fs::exists(work / "build/app_tests")) << "scripts/demo builds no test";

  std::vector<std::string> images = ReadmeSection("A real distribution set");
  std::vector<std::string> hardDisk = ReadmeSection("Installing into a hard-disk image");
  ASSERT_FALSE(images.empty());
  ASSERT_FALSE(hardDisk.empty());
  images.insert(images.end(), hardDisk.begin(), hardDisk.end());
  std::string mdirOutput;
  for (const std::string& command : images) {
    // An emulator opens a window and stays until it is closed; the DOSBox
    // tests run the installed KT.BAT in it.
    if (command.starts_with("dosbox ") || command.starts_with("qemu-system-")) continue;
    ASSERT_NO_FATAL_FAILURE(Run(command));
    if (command.starts_with("mdir ")) mdirOutput = last;
  }
  ExpectDemoInstalled(work / "pc/c");
  EXPECT_NE(mdirOutput.find("KT       BAT"), std::string::npos) << mdirOutput;
  ASSERT_TRUE(fs::exists(work / "KT.BAT")) << "mcopy brought back nothing";
  EXPECT_EQ(ReadFile(work / "KT.BAT"), ReadFile(work / "pc/c/KT/KT.BAT"));

  // The install lines of the Quick start; the tests and the system's
  // package manager are not for a test to run, but the package it is
  // given must be there.
  for (std::size_t k = 1; k < quickStart.size(); ++k) {
    const std::string& command = quickStart[k];
    if (command == "scripts/test") continue;
    if (command.starts_with("sudo ")) {
      std::string package = command.substr(command.find("./") + 2);
      package = package.substr(0, package.find(' '));
      EXPECT_TRUE(fs::is_regular_file(work / package)) << command;
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(Run(command, 600));
  }
  EXPECT_TRUE(fs::exists(home / ".local/bin/kt-install")) << "the Quick start installs into ~/.local";
}

}  // namespace
}  // namespace kt::test
