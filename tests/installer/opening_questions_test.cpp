// Whole runs through the opening questions: the opening screen over the DOS
// prompt, the colour scheme, the information screen, the continue and
// upgrade questions.
#include <gtest/gtest.h>

#include "installer/installer_test_helpers.h"

namespace kt::test {
namespace {

ExpectedScreen OpeningScreen() {
  // Starts from the DOS prompt and not from a cleared screen, because the prompt line must still
  // be there under the opening texts.
  ExpectedScreen screen = ExpectedScreen::DosPrompt();
  screen.Put(15, 18, "A default response is shown in the [ ] brackets", 0x07)
      .Put(16, 20, "Press RETURN to accept the default response", 0x07)
      .Put(18, 9, "For example, press enter to accept `Y' if you have a color monitor", 0x07)
      .Put(20, 10, "You may use the ESCAPE key to exit any time during installation", 0x07)
      .Put(12, 18, "Are you using a color monitor  ( Y or N ) [Y] ", 0x07)
      .Blank(12, 64, 1, 0x70)
      .Cursor(12, 65);
  return screen;
}

ExpectedScreen InformationScreen(Scheme scheme) {
  // The upgrade question has not been asked at this point, so the frame is the title block in both
  // schemes.
  ExpectedScreen screen = FramedScreen(scheme, false);
  screen.Put(10, 8, " Kestrel Tallybook is distributed in compressed format.  After KT ", scheme.normal)
      .Put(11, 8, " has been  expanded by the install  process, it will occupy aprox ", scheme.normal)
      .Put(12, 8, " 1.8 MB of disk space.  When the program is running, it will NEED ", scheme.normal)
      .Put(13, 8, " an additional 500 KB of free disk space to store TEMP work files ", scheme.normal)
      .Put(15, 8, " BE SURE YOU HAVE READ THE FILE `KT-INSTL.DOC' BEFORE PROCEEDING. ", scheme.normal)
      .Put(17, 8, " Continue with the installation of KT  ( Y or N ) [Y] ", scheme.normal)
      .Blank(17, 63, 1, scheme.reverse)
      .Cursor(17, 64);
  return screen;
}

void PutUpgradeQuestion(ExpectedScreen& screen, Scheme scheme) {
  // Added to an information screen that is already built. The question fills columns 9 to 71, and
  // Cursor replaces the position set for the continue question.
  screen.Put(19, 9, "Are you UPGRADING from an EARLIER version of KT ( Y or N ) [N] ", scheme.normal)
      .Blank(19, 72, 1, scheme.reverse)
      .Cursor(19, 73);
}

TEST(OpeningQuestions, OpeningScreenIsWrittenOverTheDosPromptAndIgnoresOtherKeys) {
  TestPc pc;
  RunResult run = pc.Run("xQ7<F1><Up><Left>");
  // Here and in the tests below, 4 is the exit status of a run whose keys end while a question is
  // still open. The screen is then the one showing that question.
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(OpeningScreen().Matches(run.screen));
}

TEST(OpeningQuestions, EscAtTheColourQuestionEndsInBlackOnLightGreyOverTheOpeningScreen) {
  TestPc pc;
  RunResult run = pc.Run("<Esc><Esc>");  // the second Esc ends the final wait
  EXPECT_EQ(run.exitStatus, 1);
  ExpectedScreen expected = OpeningScreen();
  // No scheme has been chosen yet, so the ending uses the monochrome pair, and the opening screen
  // stays visible around it.
  PutFailureEnding(expected, kMonochromeScheme, 14, 18);
  EXPECT_TRUE(expected.Matches(run.screen));
}

TEST(OpeningQuestions, ColourAnswerFixesTheScheme) {
  struct Case {
    const char* keys;
    Scheme scheme;
  };
  // Enter must act like Y, and both letters must work in either case. The scheme shows in the
  // attributes of every cell of the information screen.
  const Case cases[] = {
      {"<Enter>", kColourScheme}, {"Y", kColourScheme},     {"y", kColourScheme},
      {"N", kMonochromeScheme},   {"n", kMonochromeScheme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A fresh PC for each case, so that no run can see files left by the one before.
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(InformationScreen(c.scheme).Matches(run.screen));
  }
}

TEST(OpeningQuestions, ContinueAnswerIsEchoedAndNoEndsTheRunOnRow19) {
  struct Case {
    const char* keys;
    const char* echo;  // nullptr: the reverse-video cell stays
    bool goesOn;
  };
  // The refusals carry one more key, F2 or Space, which ends the wait at the end screen. The
  // accepting cases stop at the upgrade question.
  const Case cases[] = {
      {"<Enter>Y", "Y", true},      {"<Enter>y", "y", true},         {"<Enter><Enter>", nullptr, true},
      {"<Enter>N<F2>", "N", false}, {"<Enter>n<Space>", "n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    ExpectedScreen expected = InformationScreen(kColourScheme);
    // A typed letter appears as typed, y staying lower case, and turns the reverse cell normal.
    // Enter leaves the cell as it was.
    if (c.echo) expected.Put(17, 63, c.echo, kColourScheme.normal);
    if (c.goesOn) {
      EXPECT_EQ(run.exitStatus, 4);
      PutUpgradeQuestion(expected, kColourScheme);
    } else {
      EXPECT_EQ(run.exitStatus, 1);
      // After a No the message stands on row 19, where the upgrade question would have come. The
      // Esc cases below use row 14.
      PutFailureEnding(expected, kColourScheme, 19, 18);
    }
    EXPECT_TRUE(expected.Matches(run.screen));
  }
}

TEST(OpeningQuestions, EscAtTheLaterQuestionsEndsOnRow14OfTheInformationScreen) {
  struct Case {
    const char* keys;
    bool atUpgradeQuestion;
  };
  // The first Enter of each script answers the colour question and the last one ends the final
  // wait. The Esc between them falls on the continue question or, one Enter later, on the upgrade
  // question.
  const Case cases[] = {{"<Enter><Esc><Enter>", false}, {"<Enter><Enter><Esc><Enter>", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    EXPECT_EQ(run.exitStatus, 1);
    ExpectedScreen expected = InformationScreen(kColourScheme);
    if (c.atUpgradeQuestion) PutUpgradeQuestion(expected, kColourScheme);
    // Put after the upgrade question so that its cursor position is the one that counts. Row 14 is
    // free on the information screen, between the texts on rows 13 and 15.
    PutFailureEnding(expected, kColourScheme, 14, 18);
    EXPECT_TRUE(expected.Matches(run.screen));
  }
}

// The upgrade answer shows in the frame of the next screen: Enter is no.
TEST(OpeningQuestions, UpgradeAnswerSelectsTheFrame) {
  struct Case {
    const char* keys;
    bool upgrade;
  };
  // Three keys answer the colour, continue and upgrade questions in turn. The third one decides
  // between title block and warning box.
  const Case cases[] = {
      {"<Enter><Enter><Enter>", false}, {"<Enter><Enter>N", false}, {"<Enter><Enter>n", false},
      {"<Enter><Enter>Y", true},        {"<Enter><Enter>y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TestPc pc;
    RunResult run = pc.Run(c.keys);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(DistributionDriveScreen(c.upgrade).Matches(run.screen));
  }
}

}  // namespace
}  // namespace kt::test
