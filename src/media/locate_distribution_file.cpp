// LocateDistributionFile and its own handler: the probe of the first archive
// on the distribution drive; any failure ends the run.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void LocateDistributionFile(Installer& in, const std::string& path, const std::string& drive) {
  in.locatePath = path;  // for the handler
  in.locateDrive = drive;
  Arm(in, Handler::LocateDistributionFile);  // 1
  // 2: on success the listing shows from the line below the cursor.
  Check(in, ProgramCounter(kLabelLocateDistributionFile, 2), in.dos.ListingProbe(path));
  Disarm(in);  // 3
}

// Whatever the code: a missing file, an open door and a bad disk read alike.
void LocateDistributionFileHandler(Installer& in) {
  InstallState& s = in.state;
  const std::string& path = in.locatePath;
  const std::string& drive = in.locateDrive;
  s.pathTail = path.size() > 12 ? path.substr(path.size() - 12) : path;  // 1
  PlaceCursor(in, 12, 21);                                               // 2
  PrintText(in, "Unable to locate ");
  PrintText(in, s.pathTail);
  PrintText(in, " on drive ");
  PrintText(in, drive);
  EndLine(in);
  PrintText(in, MakeBlanks(15));  // 3
  PrintText(in, "Please check to see that KT DISK # 1 is in drive ");
  PrintText(in, drive);
  EndLine(in);
  GoToFailureEnding(in, 16, 18);  // 4
}

}  // namespace kt::core
