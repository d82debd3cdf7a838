// Stage 210, the confirmation: the selections in one reverse-video line,
// then accept, re-enter from Stage 100, or give up; on acceptance the target
// drive becomes the current drive.
#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"
#include "dialogs/answer_keys.h"

namespace kt::core {

using dialogs::AnswerEcho;
using dialogs::IsNo;

Stage Stage210Confirmation(Installer& in) {
  InstallState& s = in.state;
  PrintLineAt(in, s.inputRow, 47, MakeBlanks(25));  // 1
  PrintLineAt(in, s.inputRow, 47, s.dirLevel1);     // 2: the first level only
  // 3: five texts, each wrapping on its own past column 80.
  PlaceCursor(in, 19, 9);
  ReverseVideo(in);
  PrintText(in, s.upgradeFlag == "T" ? " Previous version was INSTALLED on "
                                     : " Install Kestrel Tallybook on DRIVE ");
  PrintText(in, s.targetDrive);
  PrintText(in, " in a DIRECTORY named ");
  PrintText(in, s.installDir);
  PrintText(in, " ");
  EndLine(in);
  NormalColours(in);
  PrintLineAt(in, 21, 10, "Are the above selections CORRECT ( Y or N ) [Y] ");  // 4
  PlaceCursor(in, 21, 58);                                                      // 5
  s.answerKey = 0;
  Routine1000AnswerPrompt(in);
  PlaceCursor(in, 21, 58);  // 6
  PrintLine(in, AnswerEcho(s.answerKey));

  if (IsNo(s.answerKey)) {                                                               // 7
    PrintLineAt(in, 22, 10, "Do you want to re-enter the information ( Y or N ) [Y] ");  // 7.1
    PlaceCursor(in, 22, 65);                                                             // 7.2
    s.answerKey = 0;
    Routine1000AnswerPrompt(in);
    PlaceCursor(in, 22, 65);  // 7.3
    PrintLine(in, AnswerEcho(s.answerKey));
    if (IsNo(s.answerKey)) {  // 7.4
      PlaceCursor(in, 23, 18);
      return Stage::Stage5000FailureEnding;
    }
    return Stage::Stage100HardDiskDrive;  // 7.5
  }

  ClearScreen(in);  // 8.1: accepted
  Routine1100ScreenFrame(in);
  s.answerKey = 0;  // 8.2
  s.choiceKey = 0;
  Check(in, ProgramCounter(210, 83), in.dos.RunCommand(s.targetDrive).error);  // 8.3
  return Stage::Stage210DirectoryWork;                                         // 8.4
}

}  // namespace kt::core
