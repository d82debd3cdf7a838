// Stage 370: offer the manuals, probe disk 3 for them and copy them.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/transfer.h"

namespace kt::core {

// Offers the manuals as an extra: a no, or a missing archive, still leads on to the expansion.
// manualsFlag becomes "T" only once the copy step has returned, and Stage 400 expands and deletes
// MANUALS.EXE only on that value.
Stage Stage370Manuals(Installer& in) {
  InstallState& s = in.state;
  s.manualsFlag = "F";  // 1: driveReadyFlag is not looked at here
  // Handler 1250 only ever writes "F", so the flag must stand at "T" before the probe.
  s.fileFoundFlag = "T";
  PlaceCursor(in, 20, 10);  // 2
  PrintText(in, "The program documentation will be transfered from ");
  PrintText(in, s.sourceDrive);
  PrintText(in, " to ");
  PrintText(in, s.targetDrive);
  PrintText(in, s.installDir);
  EndLine(in);
  PrintLineAt(in, 21, 10, "If you've already extracted the manuals you should respond `N'");  // 3
  PrintLineAt(in, 22, 10, "Transfer AND expand the instruction manuals  ( Y or N ) [Y] ");    // 4
  PlaceCursor(in, 22, 71);                                                                    // 5
  s.answerKey = 0;
  Routine1000AnswerPrompt(in);
  // Any answer other than N or n counts as yes.
  if (s.answerKey == 78 || s.answerKey == 110) return Stage::Stage400Expansion;  // 6
  PlaceCursor(in, 20, 1);                                                        // 7
  Arm(in, Handler::Handler1250);
  Check(in, ProgramCounter(370, 7), in.dos.ListingProbe(s.sourceDrive + "MANUALS.EXE"));
  Disarm(in);
  // After a missing archive this returns with the flag still "F", which skips the copy below.
  Routine1270ReportMissingManuals(in);  // 8
  if (s.fileFoundFlag == "T") {         // 9
    BlankRows(in, 20, 4);
    PlaceCursor(in, 20, 9);
    PrintTransferMessage(in, "Transferring MANUALS.EXE from ");
    RunCopy(in, ProgramCounter(370, 9), "MANUALS.EXE ");
    s.manualsFlag = "T";
  }
  return Stage::Stage400Expansion;  // 10
}

}  // namespace kt::core
