// Stage 100: the hard-disk drive, asked again on every re-entry; a new
// installation then touches both drives through the command interpreter.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "dialogs/drive_key.h"

namespace kt::core {
namespace {

// C to G in either case, and Esc; Enter is not taken.
bool HardDiskKey(std::int16_t key) {
  return (key >= 67 && key <= 71) || (key >= 99 && key <= 103) || key == 27;
}

}  // namespace

Stage Stage100HardDiskDrive(Installer& in) {
  InstallState& s = in.state;
  ClearScreen(in);  // 1
  s.indentText = MakeBlanks(9);
  Routine1100ScreenFrame(in);
  PlaceCursor(in, 9, 10);  // 2
  PrintText(in, "Which drive contains the DISTRIBUTION disk (A, B, C, D, E)  [A] ");
  PrintLine(in, s.sourceDrive);
  if (s.upgradeFlag == "T")  // 3
    PrintLineAt(in, 11, 10, "Which DRIVE contains the earlier VERSION of KT (C, D, E, F, G)");
  else
    PrintLineAt(in, 11, 10, "On which HARD DISK DRIVE will KT be installed (C, D, E, F, G) ");
  PlaceCursor(in, 12, 10);  // 4
  ReverseVideo(in);
  PrintLine(in, " Press ESC to EXIT ");
  NormalColours(in);
  PlaceCursor(in, 11, 72);  // 5: the answer cell; the key is not echoed
  ReverseVideo(in);
  PrintText(in, " ");
  NormalColours(in);
  dialogs::ReadDriveKey(in, HardDiskKey);  // 6
  if (s.driveKey == 27) {                  // 7
    PlaceCursor(in, 14, 18);
    return Stage::Stage5000FailureEnding;
  }
  s.targetDrive = dialogs::DriveDesignator(s.driveKey);  // 8
  PlaceCursor(in, 12, 10);                               // 9: over the Esc hint
  ReverseVideo(in);
  PrintLine(in, " You selected drive " + s.targetDrive + " ");
  NormalColours(in);
  if (s.upgradeFlag == "F") {  // 10: new installation only; outcomes are not examined
    PrintText(in, MakeBlanks(9));
    Check(in, ProgramCounter(100, 102), in.dos.RunCommand(s.targetDrive).error);  // 10.2
    Check(in, ProgramCounter(100, 103), in.dos.RunCommand(s.sourceDrive).error);  // 10.3
  }
  return Stage::Stage200DirectoryName;  // 11
}

}  // namespace kt::core
