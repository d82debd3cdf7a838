// Every labelled unit of the installer. A stage returns the stage that
// follows it; a routine returns to its caller, or leaves by StageJump; a
// handler returns for resume-next, or leaves by StageJump.
#pragma once

#include <string>

#include "core/installer.h"
#include "core/stage.h"

namespace kt::core {

// Start-up: text mode and the start colours.
void StartUp(Installer& in);

// Stages, in the order of a normal run (dialogs/, target/, media/, core/).
Stage Stage0OpeningQuestions(Installer& in);   // -> Stage0DistributionDrive
Stage Stage0DistributionDrive(Installer& in);  // -> Stage100HardDiskDrive
Stage Stage100HardDiskDrive(Installer& in);    // -> Stage200DirectoryName
Stage Stage200DirectoryName(Installer& in);    // -> Stage210Confirmation, or itself
Stage Stage210Confirmation(Installer& in);     // -> Stage210DirectoryWork, Stage100
Stage Stage210DirectoryWork(Installer& in);    // -> Stage300CleanUp, Stage210UpgradeProbes, Stage100
Stage Stage210UpgradeProbes(Installer& in);    // -> Stage300CleanUp
Stage Stage300CleanUp(Installer& in);          // -> Stage300Transfer
Stage Stage300Transfer(Installer& in);         // -> Stage350Disk2
Stage Stage350Disk2(Installer& in);            // -> Stage360Disk3, or itself
Stage Stage360Disk3(Installer& in);            // -> Stage370Manuals, or itself
Stage Stage370Manuals(Installer& in);          // -> Stage400Expansion
Stage Stage400Expansion(Installer& in);        // -> Stage3000Success
Stage Stage3000Success(Installer& in);         // -> Stage5200EndScreen
Stage Stage5000FailureEnding(Installer& in);   // -> Stage5200EndScreen
Stage Stage5200EndScreen(Installer& in);       // -> End

// Goes to the failure ending from inside a routine or handler, with the
// not-successful line at row, column.
[[noreturn]] void GoToFailureEnding(Installer& in, int row, int column);

// Routines.
void Routine1000AnswerPrompt(Installer& in);
void Routine1100ScreenFrame(Installer& in);
void Routine1260ReportDiskProblem(Installer& in);
void Routine1270ReportMissingManuals(Installer& in);
void Routine5100InvalidNameNotice(Installer& in);
void LocateDistributionFile(Installer& in, const std::string& path, const std::string& drive);

// Handlers.
void LocateDistributionFileHandler(Installer& in);
void Handler1250ProbeFailure(Installer& in);
void Handler1300DirectoryFailure(Installer& in);
void Handler2000FoxprunProbe(Installer& in);
void Handler2100FoxprortProbe(Installer& in);

// The whole run, from start-up to its end.
Outcome RunInstaller(Installer& in);

}  // namespace kt::core
