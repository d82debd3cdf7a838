// The installing tests' helpers.
#include "install/install_support.h"

#include <sstream>

#include "support/test_support.h"

namespace kt::test {
namespace fs = std::filesystem;

// Takes the indented commands out of a README section, and runs the demo installation through the
// shell.
std::vector<std::string> ReadmeSection(const std::string& title) {
  std::istringstream readme(ReadFile(fs::path(KT_SOURCE_DIR) / "README.md"));
  std::vector<std::string> commands;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("#")) {
      // Any heading level counts: "## Quick start" leaves " Quick start", and the next heading,
      // even a deeper one, ends the section.
      inside = line.substr(line.find_first_not_of('#')) == " " + title;
    } else if (inside && line.starts_with("    ")) {
      commands.push_back(line.substr(4));
    }
  }
  return commands;
}

ShellResult InstallDemoFromPath(const fs::path& bin, const fs::path& workDir) {
  WriteFile(workDir / "install.keys", kWholeInstallation);
  // The cd comes first, so the relative install.keys is found in workDir.
  return RunShell("cd " + Quote(workDir.string()) + " && PATH=" + Quote(bin.string()) +
                  ":\"$PATH\" kt-install --keys install.keys");
}

}  // namespace kt::test
