// The disk-swap prompt and probe shared by Stages 350 and 360.
#include "media/disk_prompt.h"

#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

// Asks for a disk and probes the source drive for its archive; the outcome travels in two flags
// that start as "T" and that the armed handler turns to "F". On false the stage runs again, and
// gives up once retryCount is 2.
bool AskForDisk(Installer& in, const DiskToAskFor& disk) {
  InstallState& s = in.state;
  PlaceCursor(in, disk.promptRow, 9);  // 2
  ReverseVideo(in);
  PrintText(in, " PUT DISTRIBUTION DISK # " + disk.diskNumber + " IN DRIVE ");
  PrintText(in, s.sourceDrive);
  PrintText(in, " Press any key when ready ");
  EndLine(in);
  NormalColours(in);
  WaitForAnyKey(in, s.waitKeyText);  // 3
  s.fileFoundFlag = "T";             // 4
  s.driveReadyFlag = "T";
  Arm(in, Handler::Handler1250);  // 5: the handler resumes at the disarm
  Check(in, ProgramCounter(disk.label, 5), in.dos.ListingProbe(s.sourceDrive + disk.diskFileName));
  Disarm(in);
  // Set before the report, which prints both fields.
  s.diskNumber = disk.diskNumber;  // 6
  s.diskFileName = disk.diskFileName;
  Routine1260ReportDiskProblem(in);                             // 7
  return !(s.fileFoundFlag == "F" || s.driveReadyFlag == "F");  // 8
}

}  // namespace kt::core
