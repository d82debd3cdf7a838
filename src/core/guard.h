// Guarded operations: arming and disarming a handler, and what follows a
// failed platform operation. Resume-next is a return from Check; a handler
// that goes on to another stage throws StageJump.
#pragma once

#include "core/installer.h"

namespace kt::core {

// The position printed by the fatal stop, "pgm-ctr": the label number of the
// unit times 100 plus the number of the failing step within it. A sub-step
// a.b counts as a * 10 + b (Stage 210's 8.3 is 21083); a step that runs a
// list or a walk numbers its entries in a block of its own (the walk W1-W8
// of Stage 210 is 21011-21018). LocateDistributionFile has no label number
// and uses this one.
inline constexpr int kLabelLocateDistributionFile = 2;
inline constexpr long ProgramCounter(int label, int step) { return label * 100L + step; }

void Arm(Installer& in, Handler handler);
void Disarm(Installer& in);

// After every platform operation that can fail: 0 passes. A failure enters
// the armed handler with errorCode set; with no handler armed, or one already
// running, it is the fatal stop.
void Check(Installer& in, long position, int code);

}  // namespace kt::core
