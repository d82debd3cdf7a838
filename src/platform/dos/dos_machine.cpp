// The DOS machine: its drives, the floppy doors and the interpreter runs.
#include "platform/dos/dos_machine.h"

#include <stdexcept>

#include "platform/dos/built_in_drive.h"
#include "platform/dos/fixed_drive.h"
#include "platform/dos/floppy_drive.h"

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
  for (const auto& drive : description.drives) {
    if (drive.kind == DriveDescription::Kind::Floppy) {
      auto floppy = std::make_unique<FloppyDrive>(drive.letter, drive.folders);
      floppies_.push_back(floppy.get());
      drives.push_back(std::move(floppy));
    } else {
      drives.push_back(std::make_unique<FixedDrive>(drive.letter, drive.folders.front()));
    }
    if (drive.freeBytes) freeBytes[drive.letter] = *drive.freeBytes;
  }
  drives.push_back(std::make_unique<BuiltInDrive>());
  files_ = std::make_unique<DosFiles>(std::move(drives), freeBytes, StartDrive(description));
  interpreter_ = std::make_unique<CommandInterpreter>(*files_, console_, environment_, progress_);
}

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
  DosDrive* drive = files_->FindDrive(letter);
  if (!drive || drive->Ready() != 0) return "";
  std::string path = drive->HostFolder();
  DosPath level{letter, {}};
  for (const auto& component : files_->Paths().CurrentDirectory(letter)) {
    UniqueFd directory;
    HostEntry entry;
    if (files_->OpenDirectory(level, directory) != 0 ||
        files_->FindEntry(directory.get(), component, entry) != 0)
      return "";
    path += "/" + entry.hostName;
    level = level.Child(component);
  }
  return path;
}

// Only the built-in interpreter's own file can be started.
int DosMachine::StartInterpreter() const {
  auto comspec = FindVariable(environment_, "COMSPEC");
  if (!comspec || comspec->empty()) return dos_error::kMakeDirectoryFailed;
  DosPath path;
  if (files_->Resolve(*comspec, path) != 0) return dos_error::kPathNotFound;
  if (path.IsRoot()) return dos_error::kNoMatch;
  UniqueFd directory;
  if (int error = files_->OpenDirectory(path.Parent(), directory)) return error;
  HostEntry entry;
  if (files_->FindEntry(directory.get(), path.components.back(), entry) != 0 || entry.isDirectory)
    return dos_error::kNoMatch;
  if (path != DosPath{kBuiltInDrive, {"COMMAND.COM"}}) return dos_error::kAccessDenied;
  return 0;
}

CommandResult DosMachine::RunCommand(std::string_view line) {
  if (int error = StartInterpreter()) return {error, 0, true};
  int row = console_.CursorRow();
  int column = console_.CursorColumn();
  InterpreterResult result = interpreter_->Run(line);
  console_.PlaceCursor(row, column);
  return {0, result.exitCode, result.commandFound};
}

}  // namespace kt::platform
