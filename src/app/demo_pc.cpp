// Where the demo distribution set lives, and the demo PC's hard disk.
#include "app/demo_pc.h"

#include <system_error>
#include <vector>

namespace kt::app {
namespace fs = std::filesystem;

namespace {

// The program's own file. argv[0] names it only when the program was started
// by a path; started from PATH it is a bare name, relative to nothing.
fs::path ProgramFile(const fs::path& programPath) {
  std::error_code failed;
  fs::path self = fs::read_symlink("/proc/self/exe", failed);
  if (!failed) return self;
  return fs::canonical(programPath, failed);
}

}  // namespace

std::optional<fs::path> FindDemoSet(const fs::path& programPath) {
  std::error_code ignored;
  fs::path here = ProgramFile(programPath).parent_path();
  for (const fs::path& candidate :
       {here / "demo-set", here.parent_path() / "share" / "kt-install" / "demo-set"}) {
    if (fs::is_directory(candidate / "DISK1", ignored)) return candidate;
  }
  return std::nullopt;
}

std::optional<DemoPc> PrepareDemoPc(const fs::path& programPath, const fs::path& demoDir,
                                    std::string& error) {
  auto set = FindDemoSet(programPath);
  if (!set) {
    error =
        "the demo distribution set is missing (looked beside the program for demo-set/ and in "
        "../share/kt-install/demo-set/); build it with scripts/build, or give --floppy and --hdd";
    return std::nullopt;
  }
  std::error_code failed;
  fs::create_directories(demoDir / "C", failed);
  if (failed) {
    error = "cannot create the demo hard disk folder " + (demoDir / "C").string() + ": " + failed.message();
    return std::nullopt;
  }
  DemoPc pc;
  for (const char* disk : {"DISK1", "DISK2", "DISK3"}) pc.disks.push_back((*set / disk).string());
  pc.hardDisk = (demoDir / "C").string();
  return pc;
}

}  // namespace kt::app
