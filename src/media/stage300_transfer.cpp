// Stage 300, transfer: the read files and KESTALY1.EXE from disk 1, which
// is still in the drive since the first probe.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "media/transfer.h"

namespace kt::core {
namespace {

// Copy k (1-6) is step 40 + k.
long CopyStep(int k) { return ProgramCounter(300, 40 + k); }

}  // namespace

Stage Stage300Transfer(Installer& in) {
  PlaceCursor(in, 10, 9);  // 1
  PrintTransferMessage(in, "Transferring READ FILES from ");
  RunCopy(in, CopyStep(1), "KT-FILES.DOC ");  // 2: each report lands on row 11
  RunCopy(in, CopyStep(2), "KT-FEATU.DOC ");
  RunCopy(in, CopyStep(3), "KT-READ.ME ");
  RunCopy(in, CopyStep(4), "KT-INVOI ");
  RunCopy(in, CopyStep(5), "KT-LICEN.DOC ");
  PlaceCursor(in, 12, 9);  // 3
  PrintTransferMessage(in, "Transferring KESTALY1.EXE from ");
  RunCopy(in, CopyStep(6), "KESTALY1.EXE ");  // 4
  in.state.retryCount = 0;                    // 5
  return Stage::Stage350Disk2;
}

}  // namespace kt::core
