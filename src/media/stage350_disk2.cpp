// Stage 350: ask for disk 2, probe it, copy KESTALY2.EXE; a reported
// problem asks again, the second ends the install.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/transfer.h"

namespace kt::core {

Stage Stage350Disk2(Installer& in) {
  InstallState& s = in.state;
  if (s.retryCount == 2) {  // 1
    PlaceCursor(in, 23, 18);
    return Stage::Stage5000FailureEnding;
  }
  PlaceCursor(in, 14, 9);  // 2
  ReverseVideo(in);
  PrintText(in, " PUT DISTRIBUTION DISK # 2 IN DRIVE ");
  PrintText(in, s.sourceDrive);
  PrintText(in, " Press any key when ready ");
  EndLine(in);
  NormalColours(in);
  WaitForAnyKey(in, s.waitKeyText);  // 3
  s.fileFoundFlag = "T";             // 4
  s.driveReadyFlag = "T";
  Arm(in, Handler::Handler1250);  // 5: the handler resumes at the disarm
  Check(in, ProgramCounter(350, 5), in.dos.ListingProbe(s.sourceDrive + "KESTALY2.EXE"));
  Disarm(in);
  s.diskNumber = "2";  // 6
  s.diskFileName = "KESTALY2.EXE";
  Routine1260ReportDiskProblem(in);                                                    // 7
  if (s.fileFoundFlag == "F" || s.driveReadyFlag == "F") return Stage::Stage350Disk2;  // 8
  BlankRows(in, 19, 4);                                                                // 9
  BlankRows(in, 15, 4);
  PlaceCursor(in, 15, 9);  // 10
  PrintTransferMessage(in, "Transferring KESTALY2.EXE from ");
  RunCopy(in, ProgramCounter(350, 10), "KESTALY2.EXE ");
  s.retryCount = 0;  // 11
  return Stage::Stage360Disk3;
}

}  // namespace kt::core
