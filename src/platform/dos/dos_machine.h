// The emulated PC's DOS: drives on host folders and disk images, DOS's file services with
// their error codes, and the built-in command interpreter that COMSPEC
// names, with floppy doors and disks for the person at the machine.
//
// How a program builds it:
//
//   MachineDescription pc;                      // environment: COMSPEC, PATH
//   pc.drives.push_back({'A', DriveDescription::Kind::Floppy, {"disk1", "disk2", "disk3"}});
//   pc.drives.push_back({'C', DriveDescription::Kind::Fixed, {"pc/c"}, 2000000});  // --free C=2000000
//   SetVariable(pc.environment, "PATH", "C:\\");  // --env; UnsetVariable for --unset
//   if (auto problems = ValidateMachine(pc); !problems.empty()) { /* report them, exit 64 */ }
//   DosMachine dos(pc, console);                // writes at the console's cursor
//   dos.SetProgressListener(...);               // optional: COPY and expansion progress
//
// The installer then sees it as a Dos; front ends and key scripts as a
// MediaControl. The built-in drive Z: holds COMMAND.COM; the current drive
// at start is the first floppy drive, else the first drive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/machine_description.h"
#include "platform/dos/work_record.h"
#include "platform/media_control.h"
#include "platform/progress.h"

namespace kt::platform {

class FloppyDrive;

class DosMachine : public Dos, public MediaControl {
 public:
  // The description must have passed ValidateMachine; throws
  // std::runtime_error when a folder cannot be opened after all.
  DosMachine(const MachineDescription& description, Console& console);
  // Makes what was written durable.
  ~DosMachine() override;
  DosMachine(const DosMachine&) = delete;
  DosMachine& operator=(const DosMachine&) = delete;

  // Any failure: 5.
  int MakeDirectory(std::string_view path) override;
  // Any failure: 76.
  int ChangeDirectory(std::string_view path) override;
  // Ordinary files only; "X:" or a trailing "\" mean every file there. 53
  // no match, 5 an empty pattern; a match that cannot be deleted stops it
  // with its code (75 read-only, 70 floppy, 71 door open).
  int DeleteMatching(std::string_view pattern) override;
  int FindFile(std::string_view path) override;
  // Writes its first line end and then searches, so that every failure
  // (53, 71, 76) comes after that line end and nothing more.
  int ListingProbe(std::string_view pattern) override;
  // No COMSPEC: 5. A COMSPEC that names no file: 53 (76 for a path or drive
  // that is not there, 71 a drive that is not ready); naming a file other
  // than the built-in interpreter: 75, as it cannot be started.
  CommandResult RunCommand(std::string_view line) override;

  bool InsertDisk(char drive, int disk) override;
  bool OpenDoor(char drive) override;
  bool NextDisk(char drive) override;
  std::string MediaStatus() const override;

  // The current directory of the current drive, e.g. "C:\\KT".
  std::string CurrentDirectory() const;
  // The same as a host path (the drive's folder and the host names below
  // it), e.g. "kt-pc/C/KT"; empty when the drive is not ready.
  std::string CurrentDirectoryOnHost() const;

  // Makes everything written durable on the host (the end of a run).
  int Flush();

  void SetProgressListener(ProgressListener listener) { progress_ = std::move(listener); }
  // Asked during long work (COPY, an expansion): Ctrl-Break abandons it.
  void SetBreakCheck(BreakCheck check) { breakCheck_ = std::move(check); }
  const Environment& environment() const { return environment_; }
  // What the run's copies, expansions, new directories and deletions came to.
  const WorkRecord& work() const { return work_; }
  // The file services beneath, for the program's own checks and for tests.
  DosFiles& files() { return *files_; }

 private:
  FloppyDrive* Floppy(char drive) const;
  // After a change of disk DOS starts again at the root of that drive.
  void MediaChanged(char drive);
  int StartInterpreter() const;

  Console& console_;
  Environment environment_;
  ProgressListener progress_;
  BreakCheck breakCheck_;
  WorkRecord work_;
  std::vector<FloppyDrive*> floppies_;  // owned by files_
  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<CommandInterpreter> interpreter_;
};

}  // namespace kt::platform
