// The end of Stage 0: the distribution drive, asked once per run, and the
// probe of the first archive on it.
#include "core/screen_text.h"
#include "core/units.h"
#include "dialogs/drive_key.h"

namespace kt::core {
namespace {

// A to E in either case, Enter (taken as A) and Esc.
bool DistributionKey(std::int16_t key) {
  return (key >= 65 && key <= 69) || (key >= 97 && key <= 101) || key == 13 || key == 27;
}

}  // namespace

Stage Stage0DistributionDrive(Installer& in) {
  InstallState& s = in.state;
  ClearScreen(in);  // 1
  s.indentText = MakeBlanks(9);
  Routine1100ScreenFrame(in);
  PrintLineAt(in, 9, 10, "Which drive contains the DISTRIBUTION disk (A, B, C, D, E)  [A] ");  // 2
  PlaceCursor(in, 9, 74);  // 3: the answer cell; the key is not echoed
  ReverseVideo(in);
  PrintText(in, " ");
  NormalColours(in);
  dialogs::ReadDriveKey(in, DistributionKey);  // 4
  if (s.driveKey == 27) {                      // 5
    PlaceCursor(in, 14, 18);
    return Stage::Stage5000FailureEnding;
  }
  if (s.driveKey == 13) s.driveKey = 65;                 // 6
  s.sourceDrive = dialogs::DriveDesignator(s.driveKey);  // 7
  // 8: returns only when the file is there; the probe lists it from row 10.
  LocateDistributionFile(in, s.sourceDrive + "KESTALY1.EXE", s.sourceDrive);
  return Stage::Stage100HardDiskDrive;
}

}  // namespace kt::core
