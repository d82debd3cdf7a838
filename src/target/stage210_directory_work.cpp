// Stage 210, directory work: make and enter the installation directory level
// by level (new installation), or enter the earlier version's (upgrade).
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

inline constexpr int kLabel = 210;

// Positions: the new installation's walk W1-W8 is steps 11-18; the
// upgrade's three changes of directory are steps 21-23.
long WalkStep(int w) { return ProgramCounter(kLabel, 10 + w); }
long UpgradeStep(int level) { return ProgramCounter(kLabel, 20 + level); }

// The copies name the whole path: where a file of the user's holds the
// directory's name they would copy onto it, so going on there ends as the
// choice to terminate does. Where nothing stands there they fail as COPY
// does; a path that cannot be looked at counts as taken.
bool FileInPlace(Installer& in) {
  int found = in.dos.FindFile(in.state.targetDrive + in.state.installDir);
  return found != platform::dos_error::kNoMatch && found != platform::dos_error::kPathNotFound;
}

Stage NewInstallation(Installer& in) {
  InstallState& s = in.state;
  PlaceCursor(in, 10, 9);  // 1
  PrintText(in, "Creating directory ");
  PrintText(in, s.installDir);
  PrintText(in, " on drive ");
  PrintText(in, s.targetDrive);
  EndLine(in);
  Arm(in, Handler::Handler1300);  // 2
  // 3: the walk; each operation is a step of its own, so a handler that
  // resumes goes on with the next one.
  // The last change of directory's result is kept: see step 5.
  Check(in, WalkStep(1), in.dos.MakeDirectory(s.dirLevel1));
  int entered = in.dos.ChangeDirectory(s.dirLevel1);
  Check(in, WalkStep(2), entered);
  if (!s.dirLevel2.empty()) {  // W3
    Check(in, WalkStep(4), in.dos.MakeDirectory(s.dirLevel2));
    entered = in.dos.ChangeDirectory(s.dirLevel2);
    Check(in, WalkStep(5), entered);
  }
  if (!s.dirLevel3.empty()) {  // W6
    Check(in, WalkStep(7), in.dos.MakeDirectory(s.dirLevel3));
    entered = in.dos.ChangeDirectory(s.dirLevel3);
    Check(in, WalkStep(8), entered);
  }
  Disarm(in);  // 4
  // 5: the choice of the last menu shown, if any, decides only now.
  if (s.choiceKey == 49) return Stage::Stage100HardDiskDrive;
  if (s.choiceKey == 51 || (s.choiceKey == 50 && entered != 0 && FileInPlace(in))) {
    PlaceCursor(in, 18, 18);
    return Stage::Stage5000FailureEnding;
  }
  return Stage::Stage300CleanUp;
}

// Nothing is made; a failure leaves through Handler 1300, which never
// resumes here.
Stage Upgrade(Installer& in) {
  InstallState& s = in.state;
  Arm(in, Handler::Handler1300);                                   // 1
  Check(in, UpgradeStep(1), in.dos.ChangeDirectory(s.dirLevel1));  // 2
  if (!s.dirLevel2.empty()) Check(in, UpgradeStep(2), in.dos.ChangeDirectory(s.dirLevel2));
  if (!s.dirLevel3.empty()) Check(in, UpgradeStep(3), in.dos.ChangeDirectory(s.dirLevel3));
  Disarm(in);                           // 3
  return Stage::Stage210UpgradeProbes;  // 4
}

}  // namespace

Stage Stage210DirectoryWork(Installer& in) {
  return in.state.upgradeFlag == "T" ? Upgrade(in) : NewInstallation(in);
}

}  // namespace kt::core
