// Routine 1260: reports a missing disk file or an open door on rows 21 and
// 22 and counts the problem; the stage asks for the disk again.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void Routine1260ReportDiskProblem(Installer& in) {
  InstallState& s = in.state;
  if (s.fileFoundFlag == "F") {  // 1
    BlankRows(in, 20, 4);        // 1.1
    PlaceCursor(in, 21, 19);     // 1.2
    PrintText(in, "Unable to locate ");
    PrintText(in, s.diskFileName);
    PrintText(in, " on drive ");
    PrintText(in, s.sourceDrive);
    EndLine(in);
    PrintText(in, MakeBlanks(16));  // 1.3
    PrintText(in, "Please check to see that KT DISK # ");
    PrintText(in, s.diskNumber);
    PrintText(in, " is in ");
    PrintText(in, s.sourceDrive);
    EndLine(in);
    ++s.retryCount;  // 1.4
  }
  if (s.driveReadyFlag == "F") {  // 2
    BlankRows(in, 20, 4);         // 2.1
    PlaceCursor(in, 21, 19);      // 2.2
    PrintText(in, "You forgot to close the DOOR on drive ");
    PrintText(in, s.sourceDrive);
    EndLine(in);
    PrintText(in, MakeBlanks(18));  // 2.3
    PrintLine(in, "Please CLOSE it and then press enter.");
    ++s.retryCount;  // 2.4
  }
}

}  // namespace kt::core
