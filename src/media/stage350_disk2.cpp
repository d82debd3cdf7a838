// Stage 350: ask for disk 2, probe it, copy KESTALY2.EXE; a reported
// problem asks again, the second ends the install.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/disk_prompt.h"
#include "media/transfer.h"

namespace kt::core {

Stage Stage350Disk2(Installer& in) {
  InstallState& s = in.state;
  if (s.retryCount == 2) {  // 1
    PlaceCursor(in, 23, 18);
    return Stage::Stage5000FailureEnding;
  }
  if (!AskForDisk(in, {350, 14, "2", "KESTALY2.EXE"})) return Stage::Stage350Disk2;  // 2-8
  BlankRows(in, 19, 4);                                                              // 9
  BlankRows(in, 15, 4);
  PlaceCursor(in, 15, 9);  // 10
  PrintTransferMessage(in, "Transferring KESTALY2.EXE from ");
  RunCopy(in, ProgramCounter(350, 10), "KESTALY2.EXE ");
  s.retryCount = 0;  // 11
  return Stage::Stage360Disk3;
}

}  // namespace kt::core
