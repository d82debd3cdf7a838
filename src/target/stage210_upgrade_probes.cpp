// Stage 210, upgrade probes: is the earlier version's FoxPro run-time in the
// directory just entered?
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

// Positions: the probe of step 3 is step 33, that of step 4 step 34 (the
// directory work of the same stage uses 11-23).
Stage Stage210UpgradeProbes(Installer& in) {
  InstallState& s = in.state;
  s.foxprunFlag = "T";  // 1
  s.foxprortFlag = "T";
  ClearScreen(in);                // 2
  Arm(in, Handler::Handler2000);  // 3
  Check(in, ProgramCounter(210, 33), in.dos.ListingProbe("FOXPRUN.EXE"));
  Disarm(in);
  if (s.foxprunFlag == "F") {  // 4
    Arm(in, Handler::Handler2100);
    Check(in, ProgramCounter(210, 34), in.dos.ListingProbe("FOXPRORT.EXE"));
    Disarm(in);
  }
  ClearScreen(in);  // 5
  Routine1100ScreenFrame(in);
  return Stage::Stage300CleanUp;
}

}  // namespace kt::core
