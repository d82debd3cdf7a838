// Empty bodies of units not yet built; each moves to its own file when it is.
#include "core/units.h"

namespace kt::core {

void Routine1260ReportDiskProblem(Installer&) {}
void Routine1270ReportMissingManuals(Installer&) {}
void LocateDistributionFileHandler(Installer&) {}
void Handler1250ProbeFailure(Installer&) {}
void LocateDistributionFile(Installer&, const std::string&, const std::string&) {}

}  // namespace kt::core
