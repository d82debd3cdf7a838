// The closing line for each way a run ends, and the prompt line a used-up
// key script names.
#include "app/run_ending.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace kt::app {
namespace {

using core::Outcome;

// Baseline that each case then alters: a one-level target with both its DOS name and its host
// path, and only the outcome chosen by the caller. A fact a case doesn't set keeps the value given
// here or the default of EndingFacts.
EndingFacts Facts(Outcome outcome) {
  EndingFacts facts;
  facts.outcome = outcome;
  facts.target = "C:\\KT";
  facts.targetHost = "pc/c/KT";
  facts.oneLevel = true;
  return facts;
}

struct EndingCase {
  const char* name;
  EndingFacts facts;
  const char* line;
};

std::vector<EndingCase> Cases() {
  std::vector<EndingCase> cases;
  cases.push_back({"success", Facts(Outcome::Success), "Installed: C:\\KT is pc/c/KT"});

  EndingFacts lost = Facts(Outcome::Success);
  // The outcome stays Success, yet any lost copy turns the line into "Not complete". The first two
  // entries share a reason and so one clause; KT-INVOI has its own reason and starts another after
  // a semicolon.
  lost.lost = {{"KT-FILES.DOC", false, "Insufficient disk space"},
               {"KT-READ.ME", false, "Insufficient disk space"},
               {"KT-INVOI", false, "Read fault reading drive A"}};
  cases.push_back(
      {"success_with_lost_copies", lost,
       "Not complete: C:\\KT is pc/c/KT, but KT-FILES.DOC, KT-READ.ME failed to copy (Insufficient "
       "disk space); KT-INVOI failed to copy (Read fault reading drive A); copy them from the "
       "distribution disks"});

  EndingFacts nothing = Facts(Outcome::Failure);
  nothing.target.clear();
  nothing.targetHost.clear();
  cases.push_back({"failure_before_any_copy", nothing, "Not installed: nothing was copied"});

  // Unlike the case before, the target keeps its name and targetMade is set, so the line reports
  // an empty directory instead of "nothing was copied".
  EndingFacts made = Facts(Outcome::Failure);
  made.targetMade = true;
  cases.push_back({"failure_in_an_empty_new_directory", made,
                   "Not installed: C:\\KT (pc/c/KT) was made and holds no files"});

  EndingFacts half = Facts(Outcome::Failure);
  // Five held files, of which the line names three and counts the rest: 5 - 3 gives "2 more
  // files".
  half.held = {"KT-FILES.DOC", "KT-FEATU.DOC", "KT-READ.ME", "KT-INVOI", "KT-LICEN.DOC"};
  half.notExpanded = {"KESTALY1.EXE", "KESTALY2.EXE"};
  // The true flag selects "not expanded whole"; with false, as in the other cases, the same list
  // reads "failed to copy".
  half.lost = {{"KESTALY3.EXE", true, "Disk full"}};
  cases.push_back(
      {"failure_with_archives_left", half,
       "Not installed: C:\\KT (pc/c/KT) holds KT-FILES.DOC, KT-FEATU.DOC, KT-READ.ME and 2 more files, "
       "and KESTALY1.EXE, KESTALY2.EXE not expanded; KESTALY3.EXE not expanded whole (Disk full); run "
       "again into C:\\KT to finish (choose 2 when it is found)"});

  EndingFacts fatal = Facts(Outcome::FatalStop);
  fatal.fatalCode = 53;
  fatal.fatalPosition = 40021;
  // With oneLevel false the advice to run again loses its "(choose 2 when it is found)", which the
  // case above has.
  fatal.oneLevel = false;
  fatal.target = "C:\\APPS\\KT";
  fatal.targetHost = "pc/c/APPS/KT";
  fatal.held = {"KT-FILES.DOC"};
  fatal.notExpanded = {"KESTALY1.EXE", "KESTALY3.EXE"};
  fatal.lost = {{"KESTALY2.EXE", false, "Read fault reading drive A"}};
  cases.push_back(
      {"fatal_stop", fatal,
       "Stopped by DOS error 53 at pgm-ctr 40021: C:\\APPS\\KT (pc/c/APPS/KT) holds KT-FILES.DOC, and "
       "KESTALY1.EXE, KESTALY3.EXE not expanded; KESTALY2.EXE failed to copy (Read fault reading "
       "drive A); run again into C:\\APPS\\KT to finish"});

  EndingFacts upgrade = Facts(Outcome::CtrlBreak);
  upgrade.earlierDeleted = 6;
  cases.push_back(
      {"break_after_an_upgrade_clean_up", upgrade,
       "Broken off by Ctrl-Break: C:\\KT (pc/c/KT) holds no files; 6 files of the earlier version "
       "deleted"});

  EndingFacts keys = Facts(Outcome::KeysUsedUp);
  // Only target is cleared; targetHost still holds its path, so an empty target alone must be
  // enough for "nothing was copied".
  keys.target.clear();
  keys.prompt = "Do you want to continue ? (Y/N) [Y]";
  cases.push_back(
      {"keys_used_up", keys,
       "Key script used up at \"Do you want to continue ? (Y/N) [Y]\" (--screen FILE writes the whole "
       "screen): nothing was copied"});
  EndingFacts afterSuccess = Facts(Outcome::KeysUsedUp);
  // The outcome is still KeysUsedUp; this flag makes the line end with the completed installation
  // instead of what is left.
  afterSuccess.succeeded = true;
  afterSuccess.prompt = "Press any key to EXIT !!";
  cases.push_back(
      {"keys_used_up_after_the_success_screen", afterSuccess,
       "Key script used up at \"Press any key to EXIT !!\" (--screen FILE writes the whole screen): "
       "the installation is complete: C:\\KT is pc/c/KT"});
  return cases;
}

TEST(EndingLine, SaysWhatTheRunDidAndWhatIsLeft) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndingLine(c.facts), c.line);
  }
}

TEST(PromptLine, IsTheCursorsRowOrTheNearestAboveWithoutTheFrame) {
  platform::Screen screen;
  // Rows and columns count from 1 here, and cells outside the text keep what they held.
  auto put = [&](int row, int column, const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k) screen.At(row, column + static_cast<int>(k)).code = text[k];
  };
  screen.At(20, 1).code = platform::Cp437("║")[0];
  screen.At(20, 80).code = platform::Cp437("║")[0];
  put(20, 9, "Enter your choice ( 1, 2, or 3 )");
  // Row 21 is still blank, so the prompt must come from row 20, stripped of the frame characters
  // at columns 1 and 80.
  screen.cursorRow = 21;  // the menu ends its line
  EXPECT_EQ(PromptLine(screen), "Enter your choice ( 1, 2, or 3 )");
  // The cursor hasn't moved, but its own row now has text and wins over row 20; the run of three
  // spaces comes back as one.
  put(21, 5, "Press   any key");
  EXPECT_EQ(PromptLine(screen), "Press any key");
}

}  // namespace
}  // namespace kt::app
