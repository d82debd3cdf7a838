// Routine 1000, the answer prompt: a one-cell reverse-video field and a wait
// for Y, N (either case), Enter or Esc.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

bool EndsTheWait(std::int16_t key) {
  return key == 89 || key == 121 || key == 78 || key == 110 || key == 13 || key == 27;
}

}  // namespace

void Routine1000AnswerPrompt(Installer& in) {
  InstallState& s = in.state;
  ReverseVideo(in);  // 1: the answer cell
  PrintText(in, " ");
  NormalColours(in);
  // 2-3: tested before the first read, which is why callers set answerKey to 0.
  while (!EndsTheWait(s.answerKey)) {
    s.keyText = PollKey(in);
    if (!s.keyText.empty()) s.answerKey = KeyCode(s.keyText);
  }
  if (s.answerKey == 27) GoToFailureEnding(in, 14, 18);  // 4: Esc ends the run
}  // 5

}  // namespace kt::core
