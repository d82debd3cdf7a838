// Handler 2100: no earlier version in the directory named; the upgrade is
// refused.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void Handler2100FoxprortProbe(Installer& in) {
  InstallState& s = in.state;
  s.foxprortFlag = 'F';        // 1 (a char: g++ 12 warns falsely on the literal)
  Routine1100ScreenFrame(in);  // 2: over the probe output, not cleared
  PrintLineAt(in, 12, 11, "To upgrade from Version 2.x OR Version 3.x you MUST be in the");  // 3
  PrintText(in, MakeBlanks(10));                                                             // 4
  PrintLine(in, "directory where the ORIGINAL Kestrel Tallybook was installed.");
  EndLine(in);                    // 5: row 14 stays as it was
  PrintText(in, MakeBlanks(10));  // 6
  PrintLine(in, "Exit install program then restart it with the correct");
  PlaceCursor(in, 16, 15);  // 7
  ReverseVideo(in);
  PrintLine(in, " DRIVE and DIRECTORY:     Press any key... ");
  NormalColours(in);
  WaitForAnyKey(in, s.waitKeyText);  // 8
  GoToFailureEnding(in, 14, 18);     // 9
}

}  // namespace kt::core
