// Handler 1300: failures of the directory work, with its two recovery menus
// (the three-choice menu, and the two-choice menu of label 1350).
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

void ShowMessageScreen(Installer& in) {
  ClearScreen(in);
  Routine1100ScreenFrame(in);
  PlaceCursor(in, 14, 9);
}

// Until choiceKey is one of the accepted digits; every other key, Esc and
// keys without a character included, is ignored and nothing is echoed.
void ReadChoice(Installer& in, std::int16_t highestDigit) {
  InstallState& s = in.state;
  while (s.choiceKey < 49 || s.choiceKey > highestDigit) {
    s.keyText = PollKey(in);
    if (!s.keyText.empty()) s.choiceKey = KeyCode(s.keyText);
  }
}

void AnswerCell(Installer& in, int column) {
  PlaceCursor(in, 20, column);
  ReverseVideo(in);
  PrintText(in, " ");
  NormalColours(in);
}

// Returns for resume-next: the walk reads the choice after the disarm.
void ThreeChoiceMenu(Installer& in) {
  InstallState& s = in.state;
  PlaceCursor(in, 16, 9);  // 1
  PrintLine(in, "Do you want to:  1 - Enter a DIFFERENT dir name and/or drive.");
  PrintText(in, MakeBlanks(25));  // 2
  PrintText(in, "2 - Put Kestrel Tallybook in directory ");
  PrintText(in, s.dirLevel1);
  EndLine(in);
  PrintText(in, MakeBlanks(25));  // 3
  PrintLine(in, "3 - Terminate the install program.");
  PrintLineAt(in, 20, 9, "Enter your choice ( 1, 2, or 3 ) ");  // 4
  s.choiceKey = 0;                                              // 5
  AnswerCell(in, 42);                                           // 6
  ReadChoice(in, 51);                                           // 7
  BlankRows(in, 14, 8);                                         // 8: rows 14-21
}  // 9: resume-next

// Label 1350: never resumes.
[[noreturn]] void TwoChoiceMenu(Installer& in) {
  InstallState& s = in.state;
  PlaceCursor(in, 16, 9);  // 1
  PrintLine(in, "Do you want to:  1 - Enter a DIFFERENT dir name and/or drive.");
  PrintText(in, MakeBlanks(25));  // 2
  PrintLine(in, "2 - Terminate the install program.");
  PrintLineAt(in, 20, 9, "Enter your choice ( 1 or 2 ) ");  // 3
  s.choiceKey = 0;                                          // 4
  AnswerCell(in, 40);                                       // 5
  ReadChoice(in, 50);                                       // 6
  if (s.choiceKey == 50) GoToFailureEnding(in, 18, 18);     // 7
  throw StageJump{Stage::Stage100HardDiskDrive};
}

}  // namespace

void Handler1300DirectoryFailure(Installer& in) {
  InstallState& s = in.state;
  // 1, 2: a path of several levels expects failed makes; the change of
  // directory that follows decides.
  if (s.errorCode == 5 && !s.dirLevel2.empty()) return;
  if (s.errorCode == 5 && !s.dirLevel3.empty()) return;
  if (s.upgradeFlag == "T") {  // 3
    ShowMessageScreen(in);
    PrintText(in, "Unable to locate directory ");
    PrintText(in, s.installDir);
    PrintText(in, " on the ");
    PrintText(in, s.targetDrive);
    PrintText(in, " drive.");
    EndLine(in);
    TwoChoiceMenu(in);
  }
  if (s.errorCode == 5) {  // 4
    ShowMessageScreen(in);
    PrintText(in, "The directory ");
    PrintText(in, s.installDir);
    PrintText(in, " already exists OR could NOT be created.");
    EndLine(in);
  }
  // 4, 5: a failed change of directory gets the menu over the current
  // screen, without a message.
  ThreeChoiceMenu(in);
}

}  // namespace kt::core
