// Empty bodies of units not yet built; each moves to its own file when it is.
#include "core/units.h"

namespace kt::core {

Stage Stage210DirectoryWork(Installer&) { return Stage::Stage300CleanUp; }
Stage Stage210UpgradeProbes(Installer&) { return Stage::Stage300CleanUp; }
Stage Stage300CleanUp(Installer&) { return Stage::Stage300Transfer; }
void Handler1300DirectoryFailure(Installer&) {}
void Handler2000FoxprunProbe(Installer&) {}
void Handler2100FoxprortProbe(Installer&) {}

}  // namespace kt::core
