// From the command line to the PC: the machine description (or the demo
// PC), the DOS machine, and what the front ends show about it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/output_paths.h"
#include "core/installer.h"
#include "platform/console.h"
#include "platform/console/key_script.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/machine_description.h"

namespace kt::app {

struct PcDescription {
  platform::MachineDescription machine;
  bool demo = false;
  std::string demoHardDisk;  // the demo PC's C: folder, for the status line
  // What no output file may be, taken before the media open (a container's
  // name is gone once its disks are); snaps are checked against it.
  ProtectedPaths protectedPaths;
};

// Checks folders, letters, the environment and that --screen and --record
// land on no media; an error says what to fix.
std::optional<PcDescription> DescribePc(const Options& options, const char* programPath, std::string& error);
// Disk and door events of a key script name floppy drives of this PC.
bool CheckScriptDrives(const PcDescription& pc, const std::vector<platform::KeyScriptItem>& script,
                       std::string& error);
std::unique_ptr<platform::DosMachine> BuildDos(const PcDescription& pc, platform::Console& console);
// The line DOS showed before the installer started, e.g. "A:\>INSTALL".
std::string StartPrompt(const PcDescription& pc);
// The first floppy drive, which the disk hotkeys act on.
char FirstFloppy(const PcDescription& pc);
// What the status line names: the drives and where they are on the host.
std::string DriveSummary(const PcDescription& pc);

}  // namespace kt::app
