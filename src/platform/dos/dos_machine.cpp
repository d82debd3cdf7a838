// The DOS machine: its drives, the floppy doors and the interpreter runs.
#include "platform/dos/dos_machine.h"

#include <stdexcept>

#include "platform/dos/cdrom_drive.h"
#include "platform/dos/fixed_drive.h"
#include "platform/dos/floppy_drive.h"
#include "platform/drives/built_in_volume.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "platform/drives/host/temporary_files.h"
#include "platform/drives/media.h"
#include "platform/exit_cleanup.h"

namespace kt::platform {
namespace {

char Upper(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

DosMachine::DosMachine(const MachineDescription& description, Console& console)
    : console_(console), environment_(description.environment) {
  if (auto problems = ValidateMachine(description); !problems.empty())
    throw std::runtime_error(problems.front());
  std::vector<std::unique_ptr<DosDrive>> drives;
  std::map<char, std::uint64_t> freeBytes;
  // Numbers apart from those OpenMachineMedia gives, so that no two media share one.
  std::uint64_t volumeId = 1000;
  for (const auto& drive : description.drives) {
    // A machine described without OpenMachineMedia opens its media here.
    auto opened = description.media.find(drive.letter);
    const std::vector<DriveMedium> media =
        opened != description.media.end() ? opened->second : OpenDriveMedia(drive, volumeId);
    if (drive.kind == DriveDescription::Kind::Floppy) {
      std::vector<FloppyDisk> disks;
      for (const auto& medium : media) disks.push_back({medium.name, medium.volume, medium.isImage});
      auto floppy = std::make_unique<FloppyDrive>(drive.letter, std::move(disks));
      floppies_.push_back(floppy.get());
      drives.push_back(std::move(floppy));
    } else if (drive.kind == DriveDescription::Kind::Cdrom) {
      drives.push_back(std::make_unique<CdromDrive>(drive.letter, media.front().volume));
    } else {
      drives.push_back(std::make_unique<FixedDrive>(drive.letter, media.front().volume));
    }
    if (drive.freeBytes) freeBytes[drive.letter] = *drive.freeBytes;
  }
  drives.push_back(std::make_unique<FixedDrive>(kBuiltInDrive, std::make_shared<BuiltInVolume>()));
  files_ = std::make_unique<DosFiles>(std::move(drives), freeBytes, StartDrive(description));
  // A signal that ends the run removes the files being written and the
  // journals that hold no step.
  SetExitCleanup([] {
    RemoveTemporaryFiles();
    RemoveIdleJournals();
  });
  interpreter_ =
      std::make_unique<CommandInterpreter>(*files_, console_, environment_, progress_, breakCheck_, work_);
}

DosMachine::~DosMachine() { Flush(); }

FloppyDrive* DosMachine::Floppy(char drive) const {
  for (FloppyDrive* floppy : floppies_)
    if (floppy->Letter() == Upper(drive)) return floppy;
  return nullptr;
}

void DosMachine::MediaChanged(char drive) { files_->Paths().SetCurrentDirectory(Upper(drive), {}); }

bool DosMachine::InsertDisk(char drive, int disk) {
  FloppyDrive* floppy = Floppy(drive);
  if (!floppy || !floppy->Insert(disk)) return false;
  MediaChanged(drive);
  return true;
}

bool DosMachine::OpenDoor(char drive) {
  FloppyDrive* floppy = Floppy(drive);
  if (!floppy) return false;
  floppy->OpenDoor();
  MediaChanged(drive);
  return true;
}

bool DosMachine::NextDisk(char drive) {
  FloppyDrive* floppy = Floppy(drive);
  if (!floppy || floppy->DiskCount() == 0) return false;
  floppy->InsertNext();
  MediaChanged(drive);
  return true;
}

std::string DosMachine::MediaStatus() const {
  std::string status;
  for (const FloppyDrive* floppy : floppies_) status += (status.empty() ? "" : ", ") + floppy->Status();
  return status;
}

std::string DosMachine::CurrentDirectory() const {
  char drive = files_->Paths().CurrentDrive();
  return DosPath{drive, files_->Paths().CurrentDirectory(drive)}.ToString();
}

std::string DosMachine::CurrentDirectoryOnHost() const {
  char letter = files_->Paths().CurrentDrive();
  return files_->Describe(DosPath{letter, files_->Paths().CurrentDirectory(letter)});
}

int DosMachine::Flush() { return files_->FlushAll(); }

// Only the built-in interpreter's own file can be started.
int DosMachine::StartInterpreter() const {
  auto comspec = FindVariable(environment_, "COMSPEC");
  if (!comspec || comspec->empty()) return dos_error::kMakeDirectoryFailed;
  DosPath path;
  if (files_->Resolve(*comspec, path) != 0) return dos_error::kPathNotFound;
  if (path.IsRoot()) return dos_error::kNoMatch;
  if (int error = files_->DirectoryExists(path.Parent())) return error;
  VolumeEntry entry;
  if (files_->Find(path, entry) != 0 || entry.isDirectory) return dos_error::kNoMatch;
  if (path != DosPath{kBuiltInDrive, {"COMMAND.COM"}}) return dos_error::kAccessDenied;
  return 0;
}

CommandResult DosMachine::RunCommand(std::string_view line) {
  if (int error = StartInterpreter()) return {error, 0, true};
  int row = console_.CursorRow();
  int column = console_.CursorColumn();
  InterpreterResult result = interpreter_->Run(line);
  // What the command wrote is durable before the installer goes on.
  files_->FlushAll();
  console_.PlaceCursor(row, column);
  return {0, result.exitCode, result.commandFound};
}

}  // namespace kt::platform
