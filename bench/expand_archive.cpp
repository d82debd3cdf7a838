// kt-bench-expand ARCHIVE FOLDER: expands one archive through the PC's own
// interpreter (A: holds the archive's folder, C: is FOLDER), as the
// installer would, so that bench/run can time it against other tools.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/console/pc_console.h"
#include "platform/dos/dos_machine.h"

namespace {

class SilentFrontEnd : public kt::platform::FrontEnd {
 public:
  void Present(const kt::platform::Screen&) override {}
  kt::platform::KeyInput Poll() override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kt-bench-expand ARCHIVE FOLDER\n");
    return 64;
  }
  namespace fs = std::filesystem;
  using namespace kt::platform;
  fs::path archive = fs::absolute(argv[1]);
  MachineDescription pc;
  pc.drives.push_back({'A', DriveDescription::Kind::Floppy, {archive.parent_path().string()}, {}});
  pc.drives.push_back({'C', DriveDescription::Kind::Fixed, {argv[2]}, {}});
  if (auto problems = ValidateMachine(pc); !problems.empty()) {
    std::fprintf(stderr, "kt-bench-expand: %s\n", problems.front().c_str());
    return 64;
  }
  SilentFrontEnd frontEnd;
  PcConsole console(frontEnd);
  DosMachine dos(pc, console);
  if (dos.RunCommand("C:").exitCode != 0) return 1;
  std::string name = archive.stem().string();
  CommandResult result = dos.RunCommand("A:" + name);
  return result.error != 0 ? 2 : result.exitCode;
}
