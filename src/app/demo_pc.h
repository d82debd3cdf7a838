// The ready demo PC: the demo distribution set in floppy drive A: and a
// fixed disk C: on a folder the program creates.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kt::app {

// The folder holding DISK1, DISK2 and DISK3: beside the program in the build
// tree, or in share/kt-install of the installed prefix. Empty when missing.
std::optional<std::filesystem::path> FindDemoSet(const std::filesystem::path& programPath);

// The demo PC's drive folders; creates demoDir/C when it is not there.
struct DemoPc {
  std::vector<std::string> disks;
  std::string hardDisk;
};
std::optional<DemoPc> PrepareDemoPc(const std::filesystem::path& programPath,
                                    const std::filesystem::path& demoDir, std::string& error);

}  // namespace kt::app
