// The console's output rules: wrap, control codes, scrolling, blanks,
// colours and range checks.
#include <gtest/gtest.h>

#include "console_test_helpers.h"
#include "platform/console/pc_console.h"

namespace kt::platform {
namespace {

using test::AttributesAre;
using test::FakeFrontEnd;
using test::TextAt;

struct Expect {
  int row, column;
  std::string text;
};

struct PrintCase {
  const char* what;
  int row, column;
  std::string text;
  int endRow, endColumn;
  std::vector<Expect> cells;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.what; }

class PrintTextTest : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintTextTest, WritesAndMovesTheCursor) {
  const PrintCase& c = GetParam();
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  ASSERT_EQ(console.PlaceCursor(c.row, c.column), 0);
  console.PrintText(c.text);
  EXPECT_EQ(console.CursorRow(), c.endRow);
  EXPECT_EQ(console.CursorColumn(), c.endColumn);
  for (const Expect& cell : c.cells)
    EXPECT_EQ(TextAt(console.screen(), cell.row, cell.column, static_cast<int>(cell.text.size())), cell.text)
        << "at row " << cell.row << ", column " << cell.column;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTextTest,
    testing::Values(
        PrintCase{"plain", 3, 5, "ABC", 3, 8, {{3, 5, "ABC"}}},
        PrintCase{"ends on column 80, then the next row", 3, 78, "ABC", 4, 1, {{3, 78, "ABC"}}},
        PrintCase{
            "would end beyond column 80: line end first", 3, 79, "ABC", 4, 4, {{3, 79, "  "}, {4, 1, "ABC"}}},
        PrintCase{"bell shows nothing", 1, 1, "A\aB", 1, 3, {{1, 1, "AB "}}},
        PrintCase{"tab from column 2 goes to 9", 1, 1, "A\tB", 1, 10, {{1, 1, "A       B"}}},
        PrintCase{"tab on a boundary goes a whole stop", 1, 9, "\tB", 1, 18, {{1, 17, "B"}}},
        PrintCase{"tab near the end goes on at the next row", 1, 75, "\t", 2, 1, {}},
        PrintCase{"10 is a line end", 3, 5, "A\nB", 4, 2, {{3, 5, "A"}, {4, 1, "B"}}},
        PrintCase{"13 is a line end", 3, 5, "A\rB", 4, 2, {{3, 5, "A"}, {4, 1, "B"}}},
        PrintCase{"11 homes the cursor", 5, 5, "A\vB", 1, 2, {{1, 1, "B"}, {5, 5, "A"}}},
        PrintCase{"28 right", 5, 5, "\x1c", 5, 6, {{5, 5, " "}}},
        PrintCase{"29 left", 5, 5, "\x1d", 5, 4, {}}, PrintCase{"30 up", 5, 5, "\x1e", 4, 5, {}},
        PrintCase{"31 down", 5, 5, "\x1f", 6, 5, {}},
        PrintCase{"cursor moves stop at the top left", 1, 1, "\x1d\x1e", 1, 1, {}},
        PrintCase{"cursor right stops at column 80", 25, 80, "\x1c", 25, 80, {}},
        PrintCase{"cursor down stops at row 25", 25, 5, "\x1f", 25, 5, {}},
        PrintCase{"other codes are glyphs, 8 too", 2, 1, "\x01\x08\xC9", 2, 4, {{2, 1, "\x01\x08\xC9"}}}));

TEST(PcConsoleTest, FormFeedClearsInTheCurrentColours) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PrintText("OLD");
  console.SetColours(7, 1);
  console.PlaceCursor(9, 9);
  console.PrintText("\fN");
  EXPECT_EQ(TextAt(console.screen(), 1, 1, 3), "N  ");
  EXPECT_TRUE(AttributesAre(console.screen(), 25, 1, 80, 0x17));
  EXPECT_EQ(console.CursorColumn(), 2);
}

TEST(PcConsoleTest, ClearScreenBlanksInTheCurrentColoursAndHomesTheCursor) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(12, 40);
  console.PrintText("X");
  console.SetColours(1, 7);
  console.ClearScreen();
  EXPECT_EQ(TextAt(console.screen(), 12, 40, 1), " ");
  for (int row = 1; row <= Screen::kRows; ++row)
    EXPECT_TRUE(AttributesAre(console.screen(), row, 1, 80, 0x71));
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorColumn(), 1);
}

// Rows 1-24 scroll when a line end is made on row 24 or 25; row 25 stays.
struct ScrollCase {
  const char* what;
  int row, column;
  bool endLine;  // else print one character there
  bool scrolls;
  int endRow;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.what; }

class ScrollTest : public testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTest, ScrollsRowsOneToTwentyFourOnly) {
  const ScrollCase& c = GetParam();
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  for (int row : {1, 2, 23, 24, 25}) {
    console.PlaceCursor(row, 1);
    console.PrintText("R" + std::to_string(row));
  }
  console.SetColours(7, 1);
  console.PlaceCursor(c.row, c.column);
  if (c.endLine) {
    console.EndLine();
  } else {
    console.PrintText("Z");
  }
  const Screen& screen = console.screen();
  EXPECT_EQ(console.CursorRow(), c.endRow);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(TextAt(screen, 25, 1, 3), "R25");
  if (c.scrolls) {
    EXPECT_EQ(TextAt(screen, 1, 1, 2), "R2");
    EXPECT_EQ(TextAt(screen, 22, 1, 3), "R23");
    EXPECT_EQ(TextAt(screen, 23, 1, 3), "R24");
    EXPECT_EQ(TextAt(screen, 24, 1, 80), std::string(80, ' '));
    EXPECT_TRUE(AttributesAre(screen, 24, 1, 80, 0x17));
  } else {
    EXPECT_EQ(TextAt(screen, 1, 1, 2), "R1");
    EXPECT_EQ(TextAt(screen, 24, 1, 3), "R24");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollTest,
    testing::Values(ScrollCase{"line end on row 23", 23, 10, true, false, 24},
                    ScrollCase{"line end on row 24", 24, 10, true, true, 24},
                    ScrollCase{"line end on row 25", 25, 10, true, true, 24},
                    ScrollCase{"wrap after column 80 of row 24", 24, 80, false, true, 24},
                    ScrollCase{"wrap after column 80 of row 25", 25, 80, false, true, 24}));

TEST(PcConsoleTest, WrapOnRowTwentyFiveKeepsItsLastCharacter) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(25, 80);
  console.PrintText("Z");
  EXPECT_EQ(TextAt(console.screen(), 25, 80, 1), "Z");
}

TEST(PcConsoleTest, PrintBlanksTakesTheCountModulo80) {
  struct Case {
    int count, endRow, endColumn;
  };
  for (Case c : {Case{0, 3, 1}, Case{5, 3, 6}, Case{80, 3, 1}, Case{85, 3, 6}, Case{159, 3, 80}}) {
    FakeFrontEnd frontEnd;
    PcConsole console(frontEnd);
    console.PlaceCursor(3, 1);
    console.PrintText(std::string(80, 'X'));
    console.SetColours(0, 7);
    console.PlaceCursor(3, 1);
    console.PrintBlanks(c.count);
    EXPECT_EQ(console.CursorRow(), c.endRow) << c.count;
    EXPECT_EQ(console.CursorColumn(), c.endColumn) << c.count;
    int written = c.count % 80;
    EXPECT_EQ(TextAt(console.screen(), 3, 1, 80), std::string(written, ' ') + std::string(80 - written, 'X'));
    EXPECT_TRUE(AttributesAre(console.screen(), 3, 1, written, 0x70));
  }
}

TEST(PcConsoleTest, PrintBlanksWrapsAfterColumn80) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(3, 78);
  console.PrintBlanks(5);
  EXPECT_EQ(console.CursorRow(), 4);
  EXPECT_EQ(console.CursorColumn(), 3);
}

TEST(PcConsoleTest, MakeBlanksIsAPlainTextOfBlanks) {
  EXPECT_EQ(MakeBlanks(0), "");
  EXPECT_EQ(MakeBlanks(3), "   ");
  EXPECT_EQ(MakeBlanks(100), std::string(100, ' '));
}

TEST(PcConsoleTest, PlaceCursorRefusesPositionsOffTheScreen) {
  struct Case {
    int row, column, code;
  };
  for (Case c :
       {Case{1, 1, 0}, Case{25, 80, 0}, Case{0, 1, 5}, Case{26, 1, 5}, Case{1, 0, 5}, Case{1, 81, 5}}) {
    FakeFrontEnd frontEnd;
    PcConsole console(frontEnd);
    console.PlaceCursor(7, 7);
    EXPECT_EQ(console.PlaceCursor(c.row, c.column), c.code) << c.row << "," << c.column;
    EXPECT_EQ(console.CursorRow(), c.code == 0 ? c.row : 7);
    EXPECT_EQ(console.CursorColumn(), c.code == 0 ? c.column : 7);
  }
}

TEST(PcConsoleTest, SetColoursGivesThePcAttributeOrRefuses) {
  struct Case {
    int foreground, background, code, attribute;
  };
  for (Case c : {Case{7, 0, 0, 0x07}, Case{7, 1, 0, 0x17}, Case{1, 7, 0, 0x71}, Case{15, 0, 0, 0x0F},
                 Case{23, 1, 0, 0x97}, Case{16, 0, 0, 0x80}, Case{7, 9, 0, 0x17}, Case{31, 15, 0, 0xFF},
                 Case{32, 0, 5, 0x07}, Case{-1, 0, 5, 0x07}, Case{7, 16, 5, 0x07}, Case{7, -1, 5, 0x07}}) {
    FakeFrontEnd frontEnd;
    PcConsole console(frontEnd);
    EXPECT_EQ(console.SetColours(c.foreground, c.background), c.code)
        << c.foreground << " on " << c.background;
    console.PrintText("A");
    EXPECT_EQ(console.screen().At(1, 1).attribute, c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST(PcConsoleTest, StartsInLightGreyOnBlackAndSetTextModeChangesNothing) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.ShowDosPrompt("A:\\>INSTALL");
  Screen before = console.screen();
  console.SetTextMode();
  EXPECT_EQ(console.screen(), before);
  EXPECT_EQ(TextAt(before, 1, 1, 12), "A:\\>INSTALL ");
  EXPECT_TRUE(AttributesAre(before, 1, 1, 80, 0x07));
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 1);
  console.PrintText("X");
  EXPECT_EQ(console.screen().At(2, 1).attribute, 0x07);
}

TEST(PcConsoleTest, WriteTtyHasNoPreWrapAndTakesCrLfAsOneLineEnd) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  console.PlaceCursor(3, 79);
  console.WriteTty("ABC\r\nD\x01");
  EXPECT_EQ(TextAt(console.screen(), 3, 79, 2), "AB");
  EXPECT_EQ(TextAt(console.screen(), 4, 1, 1), "C");
  EXPECT_EQ(TextAt(console.screen(), 5, 1, 2), "D\x01");
  console.WriteTty("\bE\rF\nG");
  EXPECT_EQ(TextAt(console.screen(), 5, 1, 2), "FE");
  EXPECT_EQ(TextAt(console.screen(), 6, 1, 1), "G");
}

}  // namespace
}  // namespace kt::platform
