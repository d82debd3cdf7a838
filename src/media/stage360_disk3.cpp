// Stage 360: ask for disk 3, probe it, copy KESTALY3.EXE; a reported
// problem asks again, the second ends the install.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/transfer.h"

namespace kt::core {

Stage Stage360Disk3(Installer& in) {
  InstallState& s = in.state;
  if (s.retryCount == 2) {  // 1
    PlaceCursor(in, 23, 18);
    return Stage::Stage5000FailureEnding;
  }
  PlaceCursor(in, 17, 9);  // 2
  ReverseVideo(in);
  PrintText(in, " PUT DISTRIBUTION DISK # 3 IN DRIVE ");
  PrintText(in, s.sourceDrive);
  PrintText(in, " Press any key when ready ");
  EndLine(in);
  NormalColours(in);
  WaitForAnyKey(in, s.waitKeyText);  // 3
  s.fileFoundFlag = "T";             // 4
  s.driveReadyFlag = "T";
  Arm(in, Handler::Handler1250);  // 5: the handler resumes at the disarm
  Check(in, ProgramCounter(360, 5), in.dos.ListingProbe(s.sourceDrive + "KESTALY3.EXE"));
  Disarm(in);
  s.diskNumber = "3";  // 6
  s.diskFileName = "KESTALY3.EXE";
  Routine1260ReportDiskProblem(in);                                                    // 7
  if (s.fileFoundFlag == "F" || s.driveReadyFlag == "F") return Stage::Stage360Disk3;  // 8
  BlankRows(in, 19, 4);    // 9: the disk-2 lines above stay
  PlaceCursor(in, 18, 9);  // 10
  PrintTransferMessage(in, "Transferring KESTALY3.EXE from ");
  RunCopy(in, ProgramCounter(360, 10), "KESTALY3.EXE ");
  return Stage::Stage370Manuals;  // 11: retryCount is not reset here
}

}  // namespace kt::core
