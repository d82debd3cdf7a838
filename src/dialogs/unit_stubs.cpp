// Empty bodies of units not yet built; each moves to its own file when it is.
#include "core/units.h"

namespace kt::core {

Stage Stage0OpeningQuestions(Installer&) { return Stage::Stage0DistributionDrive; }
Stage Stage0DistributionDrive(Installer&) { return Stage::Stage100HardDiskDrive; }
Stage Stage100HardDiskDrive(Installer&) { return Stage::Stage200DirectoryName; }
Stage Stage200DirectoryName(Installer&) { return Stage::Stage210Confirmation; }
Stage Stage210Confirmation(Installer&) { return Stage::Stage210DirectoryWork; }
void Routine5100InvalidNameNotice(Installer&) {}

}  // namespace kt::core
