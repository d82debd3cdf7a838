// Building the PC from the command line.
#include "app/pc_builder.h"

#include <algorithm>
#include <map>

#include "app/demo_pc.h"

namespace kt::app {

// Turns the options into a machine description in a fixed order: drives, environment, validation,
// output paths, opening the media, free space. Each step relies on the ones before it, and the
// first failure returns nothing, with error saying why.
std::optional<PcDescription> DescribePc(const Options& options, const char* programPath, std::string& error) {
  PcDescription pc;
  std::vector<FloppyOption> floppies = options.floppies;
  std::vector<FixedDiskOption> fixedDisks = options.fixedDisks;
  // One drive of whatever kind on the command line is enough to leave the demo PC out; it is not
  // mixed with the user's drives.
  if (floppies.empty() && fixedDisks.empty() && options.cdroms.empty()) {
    auto demo = PrepareDemoPc(programPath, options.demoDir, error);
    if (!demo) return std::nullopt;
    // The demo's disks and hard disk join the local copies of the option lists, so the loops below
    // treat them like drives the user named.
    floppies.push_back({'A', demo->disks});
    fixedDisks.push_back({'C', demo->hardDisk});
    pc.demo = true;
    pc.demoHardDisk = demo->hardDisk;
  }
  for (const auto& floppy : floppies) {
    platform::DriveDescription drive;
    drive.letter = floppy.drive;
    drive.kind = platform::DriveDescription::Kind::Floppy;
    // A floppy drive takes a whole list of disks, while the fixed and CD-ROM drives below get
    // exactly one path each.
    drive.folders = floppy.disks;
    pc.machine.drives.push_back(drive);
  }
  for (const auto& fixed : fixedDisks) {
    platform::DriveDescription drive;
    drive.letter = fixed.drive;
    drive.kind = platform::DriveDescription::Kind::Fixed;
    drive.folders = {fixed.folder};
    pc.machine.drives.push_back(drive);
  }
  for (const auto& disc : options.cdroms) {
    platform::DriveDescription drive;
    drive.letter = disc.drive;
    drive.kind = platform::DriveDescription::Kind::Cdrom;
    drive.folders = {disc.image};
    pc.machine.drives.push_back(drive);
  }
  for (const auto& [name, value] : options.setEnvironment)
    platform::SetVariable(pc.machine.environment, name, value);
  // Removals come after all settings, so a name that is both set and unset ends up unset.
  for (const auto& name : options.unsetEnvironment) platform::UnsetVariable(pc.machine.environment, name);
  auto problems = platform::ValidateMachine(pc.machine);
  if (!problems.empty()) {
    // Only the first problem is told, even when validation found several.
    error = problems.front();
    return std::nullopt;
  }
  // Before the media open, which makes journals and may roll one back.
  pc.protectedPaths = ProtectedPaths(pc.machine, options.keyScript.value_or(""));
  // The assignment also leaves error empty when both outputs are acceptable.
  if (error = OutputOptionProblem(pc.protectedPaths, options); !error.empty()) return std::nullopt;
  error = platform::OpenMachineMedia(pc.machine);
  if (!error.empty()) return std::nullopt;
  // Only now are the letters of an image's other partitions known.
  for (const auto& space : options.freeSpace) {
    auto drive = std::find_if(pc.machine.drives.begin(), pc.machine.drives.end(),
                              [&](const auto& d) { return d.letter == space.drive; });
    if (drive == pc.machine.drives.end()) {
      std::string letters;
      for (const auto& d : pc.machine.drives)
        letters += std::string(letters.empty() ? "" : ", ") + d.letter + ":";
      // With drives A and C, a request for 1000 bytes on D reads "--free D=1000: drive D: is no
      // drive of this PC (its drives: A:, C:)".
      error = "--free " + std::string(1, space.drive) + "=" + std::to_string(space.bytes) + ": drive " +
              std::string(1, space.drive) + ": is no drive of this PC (its drives: " + letters + ")";
      return std::nullopt;
    }
    drive->freeBytes = space.bytes;
  }
  return pc;
}

// Needs a description whose media are already open, since the number of disks in a container comes
// from there. Stops at the first item that does not fit and names its script line.
bool CheckScriptDrives(const PcDescription& pc, const std::vector<platform::KeyScriptItem>& script,
                       std::string& error) {
  using Kind = platform::KeyScriptItem::Kind;
  for (const auto& item : script) {
    if (item.kind != Kind::Disk && item.kind != Kind::Eject) continue;
    const platform::DriveDescription* floppy = nullptr;
    for (const auto& drive : pc.machine.drives)
      if (drive.letter == item.drive && drive.kind == platform::DriveDescription::Kind::Floppy)
        floppy = &drive;
    std::string where = "key script line " + std::to_string(item.line) + ": ";
    if (!floppy) {
      error = where + "drive " + std::string(1, item.drive) + ": is no floppy drive of this PC";
      return false;
    }
    // A container in the drive's list holds several disks.
    auto opened = pc.machine.media.find(floppy->letter);
    // Opened media decide the count: one container holding three disks counts as 3, though the
    // drive lists a single path. Without an entry there, the listed paths are counted.
    const std::size_t disks =
        opened != pc.machine.media.end() ? opened->second.size() : floppy->folders.size();
    // Disk numbers start at 1, so the count itself is still valid: with three disks, 3 passes and
    // 4 gives "holds 3 disks, not 4". An eject names no disk, so for it the drive alone matters.
    if (item.kind == Kind::Disk && item.disk > static_cast<int>(disks)) {
      error = where + "drive " + std::string(1, item.drive) + ": holds " + std::to_string(disks) +
              (disks == 1 ? " disk" : " disks") + ", not " + std::to_string(item.disk);
      return false;
    }
  }
  return true;
}

std::unique_ptr<platform::DosMachine> BuildDos(const PcDescription& pc, platform::Console& console) {
  return std::make_unique<platform::DosMachine>(pc.machine, console);
}

std::string StartPrompt(const PcDescription& pc) {
  return std::string(1, platform::StartDrive(pc.machine)) + ":\\>INSTALL";
}

// First means first in the machine's drive list, not the lowest letter. The result is 0, not a
// letter, when the PC has no floppy drive.
char FirstFloppy(const PcDescription& pc) {
  for (const auto& drive : pc.machine.drives)
    if (drive.kind == platform::DriveDescription::Kind::Floppy) return drive.letter;
  return 0;
}

// Leaves the floppy drives out; the status line in Run puts the DOS machine's own media text in
// front of this one.
std::string DriveSummary(const PcDescription& pc) {
  std::map<char, std::string> fixed;  // in letter order, the partitions of an image among them
  for (const auto& drive : pc.machine.drives)
    if (drive.kind != platform::DriveDescription::Kind::Floppy) {
      auto partition = pc.machine.partitionDrives.find(drive.letter);
      bool labelled = partition != pc.machine.partitionDrives.end() && !partition->second.partition.empty();
      // front() needs at least one path in the drive's list. Partitions of one image share that
      // path, so a partition's name is added where it has one, to tell them apart.
      fixed[drive.letter] = drive.folders.front() + (labelled ? " " + partition->second.partition : "");
    }
  std::string summary;
  // Two spaces separate the drives, as in "C: pc.img  D: cd.iso"; with no drive but floppies the
  // summary is empty.
  for (const auto& [letter, what] : fixed)
    summary += (summary.empty() ? "" : "  ") + std::string(1, letter) + ": " + what;
  return summary;
}

}  // namespace kt::app
