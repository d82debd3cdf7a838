// Shared by the demo's tests: the whole installation's keys, a check of the
// installed tree against the sources in demo/, and shell commands.
#pragma once

#include <filesystem>
#include <string>

namespace kt::test {

// Colour, continue, no upgrade, drive A:, hard disk C, \KT, confirm, disk 2,
// disk 3, the manuals, the end screen.
inline constexpr char kWholeInstallation[] =
    "<Enter><Enter><Enter><Enter>C<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";

// Every file of each archive's source folder in demo/ and the five read
// files are in cDrive/KT, with the bytes the demo set holds for them (the
// archives unpacked by bsdtar); nothing else is there, no archive is left.
void ExpectDemoInstalled(const std::filesystem::path& cDrive);

// The folder of the program under test, which also holds the build's tools.
std::filesystem::path BuildDir();

struct ShellResult {
  int status = -1;  // 124: the timeout struck
  std::string output;
};
// Runs the command with sh, standard output and error together, killed
// after timeoutSeconds.
ShellResult RunShell(const std::string& command, int timeoutSeconds = 120);

std::string Quote(const std::string& word);
bool HaveProgram(const std::string& name);

}  // namespace kt::test
