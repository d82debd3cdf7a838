// Handler 1250: a failed probe of disk 2, disk 3 or the manuals becomes one
// of two flags, and the stage goes on.
#include "core/units.h"
#include "platform/dos.h"

namespace kt::core {

void Handler1250ProbeFailure(Installer& in) {
  InstallState& s = in.state;
  if (s.errorCode == platform::dos_error::kNoMatch)
    s.fileFoundFlag = "F";
  else if (s.errorCode == platform::dos_error::kDriveNotReady)
    s.driveReadyFlag = "F";
  else
    // An unreadable or damaged disk counts as a missing file: it is asked
    // for again and ends the run the second time, never copied from.
    s.fileFoundFlag = "F";
}  // resume-next

}  // namespace kt::core
