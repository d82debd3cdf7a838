// Routine 1270: reports that the manuals archive is missing and waits for a
// key; the stage goes on without the manuals.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void Routine1270ReportMissingManuals(Installer& in) {
  InstallState& s = in.state;
  if (s.fileFoundFlag != "F") return;  // 1
  BlankRows(in, 20, 4);                // 1.1: also the manuals question
  PrintLineAt(in, 21, 10, "Unable to locate the file `MANUALS.EXE' on distribution disk # 3 ");  // 1.2
  PrintLineAt(in, 22, 10, "The KT instruction manual will NOT be installed at this time.");      // 1.3
  PrintLineAt(in, 23, 10, "Press any key to continue.");                                         // 1.4
  WaitForAnyKey(in, s.waitKeyText);                                                              // 1.5
  for (s.loopIndex = 21; s.loopIndex <= 23; ++s.loopIndex)  // 1.6: the widest line's columns
    PrintLineAt(in, s.loopIndex, 10, MakeBlanks(65));
}

}  // namespace kt::core
