// Shared by the installing tests: the README's command lines, and the whole
// demo installation run by an installed program from any folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_support.h"

namespace kt::test {

// The indented command lines of the README section under the heading
// title, up to the next heading, as written.
std::vector<std::string> ReadmeSection(const std::string& title);

// The whole demo installation by `kt-install --keys`, found on PATH with
// bin first, run in workDir (kt-pc/C is made there).
ShellResult InstallDemoFromPath(const std::filesystem::path& bin, const std::filesystem::path& workDir);

// The manual pages, one for each program a user runs.
inline const std::vector<std::string> kPrograms = {"kt-install", "kt-make-demo-set", "kt-make-hdd-image"};

}  // namespace kt::test
