// Stage 0, the opening questions: the colour question over whatever the
// screen held, the information screen, and the continue and upgrade questions.
#include "core/screen_text.h"
#include "core/units.h"
#include "dialogs/answer_keys.h"

namespace kt::core {

using dialogs::AnswerEcho;
using dialogs::IsNo;
using dialogs::IsYes;

Stage Stage0OpeningQuestions(Installer& in) {
  InstallState& s = in.state;
  // Opening screen: no clear, in the start-up colours.
  PrintLineAt(in, 15, 18, "A default response is shown in the [ ] brackets");                    // 1
  PrintLineAt(in, 16, 20, "Press RETURN to accept the default response");                        // 2
  PrintLineAt(in, 18, 9, "For example, press enter to accept `Y' if you have a color monitor");  // 3
  PrintLineAt(in, 20, 10, "You may use the ESCAPE key to exit any time during installation");    // 4
  PrintLineAt(in, 12, 18, "Are you using a color monitor  ( Y or N ) [Y] ");                     // 5
  PlaceCursor(in, 12, 64);                                                                       // 6
  s.answerKey = 0;
  Routine1000AnswerPrompt(in);

  // 7: the colour scheme, fixed for the whole run.
  s.fgColor = 7;
  s.bgColor = IsNo(s.answerKey) ? 0 : 1;
  NormalColours(in);  // 8
  ClearScreen(in);
  Routine1100ScreenFrame(in);  // upgradeFlag still empty: the title block

  // Information screen.
  PrintLineAt(in, 10, 8, " Kestrel Tallybook is distributed in compressed format.  After KT ");  // 9
  PrintLineAt(in, 11, 8, " has been  expanded by the install  process, it will occupy aprox ");  // 10
  PrintLineAt(in, 12, 8, " 1.8 MB of disk space.  When the program is running, it will NEED ");  // 11
  PrintLineAt(in, 13, 8, " an additional 500 KB of free disk space to store TEMP work files ");  // 12
  PrintLineAt(in, 15, 8, " BE SURE YOU HAVE READ THE FILE `KT-INSTL.DOC' BEFORE PROCEEDING. ");  // 13
  PrintLineAt(in, 17, 8, " Continue with the installation of KT  ( Y or N ) [Y] ");              // 14

  // Continue question.
  PlaceCursor(in, 17, 63);  // 15
  s.answerKey = 0;
  Routine1000AnswerPrompt(in);
  PlaceCursor(in, 17, 63);  // 16
  PrintLine(in, AnswerEcho(s.answerKey));
  if (IsNo(s.answerKey)) {  // 17
    PlaceCursor(in, 19, 18);
    return Stage::Stage5000FailureEnding;
  }

  // Upgrade question.
  s.upgradeFlag = "F";                                                                        // 18
  PrintLineAt(in, 19, 9, "Are you UPGRADING from an EARLIER version of KT ( Y or N ) [N] ");  // 19
  PlaceCursor(in, 19, 72);                                                                    // 20
  s.answerKey = 0;
  Routine1000AnswerPrompt(in);
  if (IsYes(s.answerKey)) s.upgradeFlag = "T";  // 21: Enter means no here
  return Stage::Stage0DistributionDrive;        // 22
}

}  // namespace kt::core
