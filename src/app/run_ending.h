// The host line printed when a run ends, however it ended: what the run
// did and what it left, from the DOS side's record of its copies and
// expansions and from the target directory as it is at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/installer.h"
#include "platform/console/screen.h"
#include "platform/dos/dos_machine.h"

namespace kt::app {

// A file the run meant to write and did not write whole.
struct LostFile {
  std::string name;      // KT-FILES.DOC, KESTALY3.EXE
  bool archive = false;  // an expansion that did not finish; else a copy
  std::string problem;   // as the screen said it
};

struct EndingFacts {
  core::Outcome outcome = core::Outcome::Failure;
  bool succeeded = false;  // the success screen was reached (a used-up script may end the run after it)
  int fatalCode = 0;
  long fatalPosition = 0;
  std::string target;                    // "C:\\KT": where the run's files went; empty when none
  std::string targetHost;                // "pc/c/KT"; empty when it cannot be told
  std::string readBack;                  // "mdir -i pc.img@@32256 ::KT" on a raw image; else empty
  bool targetMade = false;               // this run made it
  bool oneLevel = false;                 // "\\KT": a second run finds it and asks, and 2 installs into it
  std::vector<std::string> held;         // the files there now, archives left out
  std::vector<std::string> notExpanded;  // archives the run copied there, still there, never expanded
  std::vector<LostFile> lost;
  std::size_t earlierDeleted = 0;  // files deleted there that the run had not copied: an upgrade's
  std::string prompt;              // keys used up: the line the screen asks on
};

// The closing line; pure.
std::string EndingLine(const EndingFacts& facts);
// Reads them from the run's record, its target directory and the last screen.
EndingFacts GatherEndingFacts(platform::DosMachine& dos, const core::Installer& installer,
                              core::Outcome outcome, const platform::Screen& screen);
// The line of the screen the cursor is on (or the nearest one above with
// text), as plain text: what the screen was asking for.
std::string PromptLine(const platform::Screen& screen);

}  // namespace kt::app
