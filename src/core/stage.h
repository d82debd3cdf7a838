// The labelled stages of the installer. Stage 0 and Stages 210 and 300 are
// run in the parts their steps fall into; a part hands over to the next by
// naming it.
#pragma once

namespace kt::core {

enum class Stage {
  Stage0OpeningQuestions,
  Stage0DistributionDrive,
  Stage100HardDiskDrive,
  Stage200DirectoryName,
  Stage210Confirmation,
  Stage210DirectoryWork,
  Stage210UpgradeProbes,
  Stage300CleanUp,
  Stage300Transfer,
  Stage350Disk2,
  Stage360Disk3,
  Stage370Manuals,
  Stage400Expansion,
  Stage3000Success,
  Stage5000FailureEnding,
  Stage5200EndScreen,
  End,
};

const char* StageName(Stage stage);

// A jump to another stage from inside a routine or handler: it leaves the
// routine without returning. Caught only by the stage loop.
struct StageJump {
  Stage to;
};

// The fatal stop: a failure no handler may take. Caught by the top level.
struct FatalStop {
  int code;
  long position;  // see ProgramCounter
};

}  // namespace kt::core
