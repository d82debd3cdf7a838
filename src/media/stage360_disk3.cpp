// Stage 360: ask for disk 3, probe it, copy KESTALY3.EXE; a reported
// problem asks again, the second ends the install.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/disk_prompt.h"
#include "media/transfer.h"

namespace kt::core {

Stage Stage360Disk3(Installer& in) {
  InstallState& s = in.state;
  if (s.retryCount == 2) {  // 1
    PlaceCursor(in, 23, 18);
    return Stage::Stage5000FailureEnding;
  }
  if (!AskForDisk(in, {360, 17, "3", "KESTALY3.EXE"})) return Stage::Stage360Disk3;  // 2-8
  BlankRows(in, 19, 4);    // 9: the disk-2 lines above stay
  PlaceCursor(in, 18, 9);  // 10
  PrintTransferMessage(in, "Transferring KESTALY3.EXE from ");
  RunCopy(in, ProgramCounter(360, 10), "KESTALY3.EXE ");
  return Stage::Stage370Manuals;  // 11: retryCount is not reset here
}

}  // namespace kt::core
