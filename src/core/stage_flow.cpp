// The stage graph in one place: the loop that runs the current stage and
// takes the next one it names, and the ways a run ends.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "platform/run_end.h"

namespace kt::core {
namespace {

Stage RunStage(Stage stage, Installer& in) {
  switch (stage) {
    case Stage::Stage0OpeningQuestions: return Stage0OpeningQuestions(in);
    case Stage::Stage0DistributionDrive: return Stage0DistributionDrive(in);
    case Stage::Stage100HardDiskDrive: return Stage100HardDiskDrive(in);
    case Stage::Stage200DirectoryName: return Stage200DirectoryName(in);
    case Stage::Stage210Confirmation: return Stage210Confirmation(in);
    case Stage::Stage210DirectoryWork: return Stage210DirectoryWork(in);
    case Stage::Stage210UpgradeProbes: return Stage210UpgradeProbes(in);
    case Stage::Stage300CleanUp: return Stage300CleanUp(in);
    case Stage::Stage300Transfer: return Stage300Transfer(in);
    case Stage::Stage350Disk2: return Stage350Disk2(in);
    case Stage::Stage360Disk3: return Stage360Disk3(in);
    case Stage::Stage370Manuals: return Stage370Manuals(in);
    case Stage::Stage400Expansion: return Stage400Expansion(in);
    case Stage::Stage3000Success: return Stage3000Success(in);
    case Stage::Stage5000FailureEnding: return Stage5000FailureEnding(in);
    case Stage::Stage5200EndScreen: return Stage5200EndScreen(in);
    case Stage::End: break;
  }
  return Stage::End;
}

// The fatal stop's line: on a new line, light grey on black. The line is
// always begun afresh: after a command the cursor is back where the
// command's report begins, and that report must stay readable.
void PrintFatalStop(Installer& in, const FatalStop& stop) {
  in.console.EndLine();
  in.console.SetColours(7, 0);
  in.console.WriteTty("Error " + std::to_string(stop.code) + " " +
                      " at pgm-ctr: " + std::to_string(stop.position) + " ");
  in.console.EndLine();
}

}  // namespace

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Stage0OpeningQuestions: return "Stage 0, opening questions";
    case Stage::Stage0DistributionDrive: return "Stage 0, distribution drive";
    case Stage::Stage100HardDiskDrive: return "Stage 100";
    case Stage::Stage200DirectoryName: return "Stage 200";
    case Stage::Stage210Confirmation: return "Stage 210, confirmation";
    case Stage::Stage210DirectoryWork: return "Stage 210, directory work";
    case Stage::Stage210UpgradeProbes: return "Stage 210, upgrade probes";
    case Stage::Stage300CleanUp: return "Stage 300, clean-up";
    case Stage::Stage300Transfer: return "Stage 300, transfer";
    case Stage::Stage350Disk2: return "Stage 350";
    case Stage::Stage360Disk3: return "Stage 360";
    case Stage::Stage370Manuals: return "Stage 370";
    case Stage::Stage400Expansion: return "Stage 400";
    case Stage::Stage3000Success: return "Stage 3000";
    case Stage::Stage5000FailureEnding: return "Stage 5000";
    case Stage::Stage5200EndScreen: return "Stage 5200";
    case Stage::End: return "end";
  }
  return "?";
}

[[noreturn]] void GoToFailureEnding(Installer& in, int row, int column) {
  PlaceCursor(in, row, column);
  throw StageJump{Stage::Stage5000FailureEnding};
}

Outcome RunInstaller(Installer& in) {
  try {
    StartUp(in);
    Stage stage = Stage::Stage0OpeningQuestions;
    while (stage != Stage::End) {
      try {
        stage = RunStage(stage, in);
      } catch (const StageJump& jump) {
        // A jump out of a handler finishes with its failure and its guard.
        Disarm(in);
        stage = jump.to;
      }
    }
    return in.succeeded ? Outcome::Success : Outcome::Failure;
  } catch (const FatalStop& stop) {
    in.fatalCode = stop.code;
    in.fatalPosition = stop.position;
    PrintFatalStop(in, stop);
    return Outcome::FatalStop;
  } catch (const platform::RunEnded& end) {
    return end.why == platform::RunEnd::CtrlBreak ? Outcome::CtrlBreak : Outcome::KeysUsedUp;
  }
}

}  // namespace kt::core
