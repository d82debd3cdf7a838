// The front end in a real terminal: the PC screen cell for cell in each
// colour depth, redraws, the status line, the too-small notice and the
// screen left behind at the end.
#include <gtest/gtest.h>

#include "platform/terminal/demo_run.h"

namespace kt::test {
namespace {

using platform::ColourDepth;

// The default size is the smallest that shows everything: 25 rows of PC screen and the status line
// on row 26.
DemoSetup MakeSetup(const std::string& term, int width = 80, int height = 26) {
  DemoSetup setup;
  setup.term = term;
  setup.width = width;
  setup.height = height;
  return setup;
}

// Waits until row 26 holds text.
bool StatusShows(DemoRun& demo, const std::string& text) {
  return WaitUntil([&] { return RowText(demo.Pane(), 26).find(text) != std::string::npos; });
}

// The alternateScreen text is what tmux must answer for alternate_on; vt100 has no alternate
// screen to switch to, so its case expects "0".
struct DepthCase {
  const char* name;
  const char* term;
  ColourDepth depth;
  const char* alternateScreen;
};

class ScreenInTerminal : public testing::TestWithParam<DepthCase> {};

TEST_P(ScreenInTerminal, ShowsEveryGlyphAndColourAndTheCursor) {
  DemoRun demo(MakeSetup(GetParam().term));
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  EXPECT_TRUE(demo.ShowsScreen(GetParam().depth));
  // tmux counts from 0, so the demo's cursor at row 20, column 10 reads 19 9; the last 1 means it
  // is visible.
  EXPECT_EQ(demo.session().Format("#{cursor_y} #{cursor_x} #{cursor_flag}"), "19 9 1");
  EXPECT_EQ(demo.session().Format("#{alternate_on}"), GetParam().alternateScreen);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenInTerminal,
                         testing::Values(DepthCase{"Sixteen", "tmux-256color", ColourDepth::Sixteen, "1"},
                                         DepthCase{"Eight", "screen", ColourDepth::Eight, "1"},
                                         DepthCase{"None", "vt100", ColourDepth::None, "0"}),
                         [](const testing::TestParamInfo<DepthCase>& param) { return param.param.name; });

TEST(TerminalFrontEnd, RedrawsChangedCellsAndHidesTheCursor) {
  DemoRun demo;
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  // The first screen must be complete before the key goes out, so that the later check is about
  // the redraw.
  ASSERT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  demo.session().SendKeys({"x"});
  // The demo rewrites screen.txt before it logs the key, so once the line is there the file holds
  // the changed screen to compare with.
  ASSERT_TRUE(demo.WaitLog(1));
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  EXPECT_TRUE(WaitUntil([&] { return demo.session().Format("#{cursor_flag}") == "0"; }));
}

TEST(TerminalFrontEnd, StatusLineFollowsTheDiskAndShowsProgress) {
  DemoRun demo;
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  EXPECT_TRUE(StatusShows(demo, " A: disk 1/3  C: demo")) << RowText(demo.Pane(), 26);
  EXPECT_TRUE(StatusShows(demo, "Ctrl-F4/^]D next disk  Ctrl-F3/^]O open A:  ^C break"));

  // The demo's drive starts with disk 1 and goes on by disk % 3 + 1. Next gives 2, opening the
  // door sets 0, shown as no disk, and the next after that gives 0 % 3 + 1 = 1.
  demo.session().SendKeys({"C-F4"});
  EXPECT_TRUE(StatusShows(demo, "A: disk 2/3")) << RowText(demo.Pane(), 26);
  demo.session().SendKeys({"C-F3"});
  EXPECT_TRUE(StatusShows(demo, "A: no disk")) << RowText(demo.Pane(), 26);
  // Only the first key of the chord is sent, so the hint must appear while the second is still
  // awaited.
  demo.session().SendKeys({"C-]"});
  EXPECT_TRUE(StatusShows(demo, "Ctrl-] then: D next disk in A:")) << RowText(demo.Pane(), 26);
  demo.session().SendKeys({"d"});
  EXPECT_TRUE(StatusShows(demo, "A: disk 1/3")) << RowText(demo.Pane(), 26);

  // The progress text takes over row 26 alone: the PC screen and the cursor must stay as they
  // were. P sends an empty text, which brings the drives back.
  demo.session().SendKeys({"p"});
  EXPECT_TRUE(StatusShows(demo, " Copying KESTALY2.EXE 40%")) << RowText(demo.Pane(), 26);
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  EXPECT_EQ(demo.session().Format("#{cursor_y} #{cursor_x}"), "19 9");
  demo.session().SendKeys({"P"});
  EXPECT_TRUE(StatusShows(demo, " A: disk 1/3  C: demo")) << RowText(demo.Pane(), 26);
}

// The line below the PC screen takes the terminal's width: a wide one shows
// every drive; 80 columns cut the text and shorten the hotkeys.
TEST(TerminalFrontEnd, StatusLineTakesTheTerminalsWidth) {
  // The drives take 91 columns and the long hotkeys 52, 143 together, which fits 160 but not 80.
  const std::string drives =
      " A: disk 1/3  C: demo.img partition 1  D: demo.img partition 5  E: second.img partition 1  ";
  DemoRun demo(MakeSetup("tmux-256color", 160, 30));
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  demo.session().SendKeys({"d"});
  ASSERT_TRUE(demo.WaitLog(1));
  EXPECT_TRUE(StatusShows(demo, drives)) << RowText(demo.Pane(), 26);
  EXPECT_TRUE(StatusShows(demo, "Ctrl-F4/^]D next disk  Ctrl-F3/^]O open A:  ^C break"))
      << RowText(demo.Pane(), 26);
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));

  // The short hotkeys take 30 columns with their leading blanks, and the 49 columns of drive text
  // checked below still fit beside them in 80.
  demo.session().Resize(80, 26);
  EXPECT_TRUE(StatusShows(demo, "  ^]D disk  ^]O door  ^C break")) << RowText(demo.Pane(), 26);
  // rfind from position 0 asks whether the row begins with this text.
  EXPECT_EQ(RowText(demo.Pane(), 26).rfind(" A: disk 1/3  C: demo.img partition 1  D: demo.im", 0), 0u)
      << RowText(demo.Pane(), 26);
}

TEST(TerminalFrontEnd, TooSmallTerminalShowsANoticeUntilEnlarged) {
  DemoRun demo(MakeSetup("tmux-256color", 60, 20));
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  // Looks through the whole pane, as the notice need not stand on the row StatusShows reads.
  auto shows = [&](const std::string& text) {
    return WaitUntil([&] { return demo.session().Capture(false).find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shows("This terminal is 60x20.")) << demo.session().Capture(false);
  EXPECT_TRUE(shows("The PC screen needs 80x26."));

  demo.session().Resize(80, 26);
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  EXPECT_TRUE(StatusShows(demo, "A: disk 1/3"));

  // One row short: the PC screen itself would fit, but not the status line, so the notice must
  // come back.
  demo.session().Resize(80, 25);
  EXPECT_TRUE(shows("This terminal is 80x25.")) << demo.session().Capture(false);
  demo.session().Resize(100, 30);
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  EXPECT_EQ(demo.session().Format("#{cursor_y} #{cursor_x}"), "19 9");
}

// Long work asks PollNow only: a resize is drawn at once, keys wait for it.
TEST(TerminalFrontEnd, RedrawsOnResizeDuringLongWork) {
  DemoRun demo;
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  ASSERT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  demo.session().SendKeys({"w"});
  // The demo logs w before it starts the four seconds of work, so the first line marks its
  // beginning.
  ASSERT_TRUE(demo.WaitLog(1));
  demo.session().Resize(60, 20);
  // The two waits may take 2 s and 1 s at most, which keeps both checks within the 4 s of work.
  EXPECT_TRUE(WaitUntil(
      [&] { return demo.session().Capture(false).find("This terminal is 60x20.") != std::string::npos; },
      std::chrono::milliseconds(2000)))
      << demo.session().Capture(false);
  demo.session().Resize(80, 26);
  // These words stand in the first row of the PC screen and not in the notice, so finding them
  // means the screen was drawn again.
  EXPECT_TRUE(
      WaitUntil([&] { return demo.session().Capture(false).find("terminal check") != std::string::npos; },
                std::chrono::milliseconds(1000)));
  demo.session().SendKeys({"k"});
  // "worked" is logged when the time is up, so a single line here proves that both redraws
  // happened during the work.
  EXPECT_EQ(demo.Log().size(), 1u) << "the work was over before the checks";
  ASSERT_TRUE(WaitUntil([&] { return demo.Log().size() >= 3; }));
  EXPECT_EQ(demo.Log()[1], "worked");
  EXPECT_EQ(demo.Log()[2], "key 107") << "a key typed during the work";
}

TEST(TerminalFrontEnd, CloseLeavesTheLastScreenAndTheClosingLine) {
  // The four rows below the status line leave room for what is printed after the run, so the PC
  // screen does not scroll away.
  DemoRun demo(MakeSetup("tmux-256color", 80, 30));
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  demo.session().SendKeys({"q"});
  ASSERT_TRUE(demo.WaitEnded());
  EXPECT_EQ(demo.ExitStatus(), 0) << demo.Errors();
  EXPECT_EQ(demo.session().Format("#{alternate_on} #{cursor_flag}"), "0 1");
  // The pane is back on the normal screen by now, so the PC screen has to be there and not just on
  // the alternate one.
  EXPECT_TRUE(demo.ShowsScreen(ColourDepth::Sixteen));
  EXPECT_EQ(RowText(demo.Pane(), 26), "Installed in C:\\KT");
  // The blank before the word matters: it keeps "-icanon", the mode switched off, from matching.
  EXPECT_NE(demo.Stty().find(" icanon "), std::string::npos) << demo.Stty();
}

}  // namespace
}  // namespace kt::test
