// Empty bodies of units not yet built; each moves to its own file when it is.
#include "core/units.h"

namespace kt::core {

Stage Stage3000Success(Installer&) { return Stage::Stage5200EndScreen; }
Stage Stage5000FailureEnding(Installer&) { return Stage::Stage5200EndScreen; }
Stage Stage5200EndScreen(Installer&) { return Stage::End; }
void Routine1000AnswerPrompt(Installer&) {}
void Routine1100ScreenFrame(Installer&) {}

}  // namespace kt::core
