// Empty bodies of units not yet built; each moves to its own file when it is.
#include "core/units.h"

namespace kt::core {

Stage Stage300Transfer(Installer&) { return Stage::Stage350Disk2; }
Stage Stage350Disk2(Installer&) { return Stage::Stage360Disk3; }
Stage Stage360Disk3(Installer&) { return Stage::Stage370Manuals; }
Stage Stage370Manuals(Installer&) { return Stage::Stage400Expansion; }
Stage Stage400Expansion(Installer&) { return Stage::Stage3000Success; }

}  // namespace kt::core
