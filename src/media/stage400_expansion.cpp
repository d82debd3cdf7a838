// Stage 400: expand the copied archives in the target directory, one screen
// each, and delete every archive that has served.
#include <string_view>

#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

// Positions: the runs of step 1 are steps 11 and 12, its deletions (step 2)
// 21 and 22; the manuals' run and deletion (step 5) are 51 and 52.
long Step(int step) { return ProgramCounter(400, step); }

// One extraction screen: the message at row 10, the archive's own output
// from row 11.
void ExtractionStep(Installer& in, long position, std::string_view message, std::string_view command) {
  ClearScreen(in);
  Routine1100ScreenFrame(in);
  PlaceCursor(in, 10, 9);
  PrintLine(in, message);
  platform::CommandResult result = in.dos.RunCommand(command);
  Check(in, position, result.error);
  // Mended: an archive that was found and ran but did not expand whole (damaged,
  // a full disk, a refused member) must not lead on to deleting the archives
  // and reporting success. Stop here, its messages on the screen. An archive
  // the interpreter did not find goes on: its deletion is the fatal stop.
  if (result.commandFound && result.exitCode != 0) GoToFailureEnding(in, 23, 18);
}

void Delete(Installer& in, long position, std::string_view file) {
  Check(in, position, in.dos.DeleteMatching(file));  // unguarded: 53 too is the fatal stop
}

}  // namespace

Stage Stage400Expansion(Installer& in) {
  const InstallState& s = in.state;
  if (s.upgradeFlag == "F" || s.foxprunFlag == "T") {  // 1
    ExtractionStep(in, Step(11), "Extracting compressed files from KESTALY3.EXE (FOXPRO RUN)", "KESTALY3");
    ExtractionStep(in, Step(12), "Extracting compressed files from KESTALY2.EXE (FOXPRO OVL)", "KESTALY2");
  }
  Delete(in, Step(21), "KESTALY2.EXE");  // 2: in every case
  Delete(in, Step(22), "KESTALY3.EXE");
  ExtractionStep(in, Step(3), "Extracting compressed files from KESTALY1.EXE (PRG & DATA)", "KESTALY1");
  Delete(in, Step(4), "KESTALY1.EXE");  // 4
  if (s.manualsFlag == "T") {           // 5
    ExtractionStep(in, Step(51), "Extracting compressed files from MANUALS.EXE (MANUAL)", "MANUALS");
    Delete(in, Step(52), "MANUALS.EXE");
  }
  ClearScreen(in);  // 6
  return Stage::Stage3000Success;
}

}  // namespace kt::core
