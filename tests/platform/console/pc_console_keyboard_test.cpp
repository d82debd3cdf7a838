// The console's keyboard: the key poll, Ctrl-Break and the line entry.
#include <gtest/gtest.h>

#include "console_test_helpers.h"
#include "platform/console/pc_console.h"

namespace kt::platform {
namespace {

using test::FakeFrontEnd;
using test::TextAt;

const std::string kBackspace = "\b";
const std::string kLeft{'\0', 75};
const std::string kEsc = "\x1b";
const std::string kEnter = "\r";

TEST(PollKeyTest, PresentsTheScreenBeforeReadingAndGivesWhatCame) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.Nothing();
  frontEnd.Key("Y");
  frontEnd.Key(std::string{'\0', 59});
  console.PrintText("HI");
  EXPECT_EQ(console.PollKey(), "");
  ASSERT_EQ(frontEnd.presented.size(), 1u);
  EXPECT_EQ(TextAt(frontEnd.presented[0], 1, 1, 2), "HI");
  EXPECT_EQ(console.PollKey(), "Y");
  EXPECT_EQ(frontEnd.presented.size(), 1u) << "an unchanged screen need not be shown again";
  console.PrintText("!");
  EXPECT_EQ(console.PollKey(), (std::string{'\0', 59}));
  ASSERT_EQ(frontEnd.presented.size(), 2u);
  EXPECT_EQ(TextAt(frontEnd.presented[1], 1, 1, 3), "HI!");
}

TEST(CtrlBreakTest, IsNoKeyAndEndsTheRunAtTheNextPrintTextOnly) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.CtrlBreak();
  frontEnd.Key("Y");
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_TRUE(console.BreakPending());
  EXPECT_EQ(console.PollKey(), "Y") << "a waiting poll loop goes on";
  console.EndLine();
  console.WriteTty("DOS");
  console.PrintBlanks(3);
  Screen before = console.screen();
  try {
    console.PrintText("NOT SHOWN");
    FAIL() << "PrintText went on after Ctrl-Break";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.why, RunEnd::CtrlBreak);
  }
  EXPECT_EQ(console.screen(), before);
  EXPECT_EQ(frontEnd.discards, 1);
}

TEST(CtrlBreakTest, TypedDuringReadLineEndsTheRunAtTheNextPrintText) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.Key("a");
  frontEnd.CtrlBreak();
  frontEnd.Keys({"b", kEnter});
  EXPECT_EQ(console.ReadLine(""), "ab");
  EXPECT_THROW(console.PrintText("x"), RunEnded);
}

struct LineCase {
  const char* what;
  int row, column;
  std::vector<std::string> keys;  // Enter is added
  std::string result;
  std::string shown;  // the row from the start column on
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class ReadLineEditTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineEditTest, EditsOneLine) {
  const LineCase& c = GetParam();
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(c.row, c.column - 1);
  console.PrintText("|");  // a backspace must never reach before the entry
  frontEnd.Keys(c.keys);
  frontEnd.Key(kEnter);
  EXPECT_EQ(console.ReadLine(""), c.result);
  EXPECT_EQ(TextAt(console.screen(), c.row, c.column - 1, static_cast<int>(c.shown.size()) + 1),
            "|" + c.shown);
  EXPECT_EQ(console.CursorRow(), c.row + 1);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_TRUE(frontEnd.inputs.empty()) << "keys left after Enter";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineEditTest,
    testing::Values(
        LineCase{"typed and echoed", 17, 47, {"k", "t"}, "kt", "kt "},
        LineCase{"nothing typed", 17, 47, {}, "", "  "},
        LineCase{"backspace erases the last", 17, 47, {"a", "b", kBackspace, "c"}, "ac", "ac "},
        LineCase{"left arrow erases the last", 17, 47, {"a", "b", kLeft, kLeft, "c"}, "c", "c  "},
        LineCase{"Esc erases all", 17, 47, {"a", "b", "c", kEsc, "d"}, "d", "d   "},
        LineCase{"erasing an empty line does nothing", 17, 47, {kBackspace, kLeft, kEsc, "a"}, "a", "a"},
        LineCase{"keys outside 32-126 are ignored",
                 17,
                 47,
                 {"\t", std::string{'\0', 59}, std::string{'\0', 72}, "\x7f", "\xe9", "\x01", "~", " "},
                 "~ ",
                 "~  "}));

TEST(ReadLineTest, TakesAtMost255Characters) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  for (int k = 0; k < 300; ++k) frontEnd.Key(k < 255 ? "x" : "y");
  frontEnd.Keys({kBackspace, "z", kEnter});
  std::string line = console.ReadLine("");
  EXPECT_EQ(line, std::string(254, 'x') + "z");
}

TEST(ReadLineTest, ErasesBackOverARowStart) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(5, 79);
  frontEnd.Keys({"a", "b", "c", kBackspace, kBackspace});
  frontEnd.Nothing();  // look at the screen here
  frontEnd.Keys({"Z", kEnter});
  EXPECT_EQ(console.ReadLine(""), "aZ");
  const Screen& atNothing = frontEnd.seenAtPoll.at(5);
  EXPECT_EQ(TextAt(atNothing, 5, 79, 2), "a ");
  EXPECT_EQ(TextAt(atNothing, 6, 1, 1), " ");
  EXPECT_EQ(atNothing.cursorRow, 5);
  EXPECT_EQ(atNothing.cursorColumn, 80);
  EXPECT_EQ(TextAt(console.screen(), 5, 79, 2), "aZ");
}

TEST(ReadLineTest, PrintsThePromptAndShowsTheCursorOnlyWhileEditing) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.SetColours(7, 1);
  frontEnd.Keys({"x", kEnter});
  EXPECT_EQ(console.ReadLine("Name "), "x");
  EXPECT_EQ(TextAt(console.screen(), 1, 1, 6), "Name x");
  EXPECT_EQ(console.screen().At(1, 6).attribute, 0x17);
  ASSERT_FALSE(frontEnd.presented.empty());
  for (const Screen& shown : frontEnd.presented) EXPECT_TRUE(shown.cursorVisible);
  EXPECT_FALSE(console.screen().cursorVisible);
}

}  // namespace
}  // namespace kt::platform

namespace kt::platform {
namespace {

// Work that waits for no key (a copy, an expansion) must still be seen.
TEST(PcConsoleTty, DosOutputIsShownWithoutAKeyRead) {
  test::FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.WriteTty("  Inflating: KT.BAT\r\n");
  ASSERT_FALSE(frontEnd.presented.empty());
  EXPECT_EQ(test::TextAt(frontEnd.presented.back(), 1, 3, 18), "Inflating: KT.BAT ");
}

}  // namespace
}  // namespace kt::platform
