// kt-screen-to-svg, the tool that draws the pictures of the documentation.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// Blue screen; row 1 "A&B<C>" bright white from column 41; rows 2 and 3
// grey from column 1 to 10; cursor at row 5, column 7.
std::string FixtureScreen(const std::string& cursorLine, int rows = 25) {
  // The text rows come first, then 25 attribute rows of two hex digits per cell, then the cursor
  // line. Only the text follows the rows argument, so 24 gives a file one line short. Row 1 is 40
  // + 6 + 34 = 80 characters.
  std::string text;
  for (int row = 1; row <= rows; ++row)
    text += row == 1 ? std::string(40, ' ') + "A&B<C>" + std::string(34, ' ') + "\n"
                     : std::string(80, ' ') + "\n";
  for (int row = 1; row <= 25; ++row) {
    std::string attributes;
    // The first digit is the background, the second the foreground: 1F is bright white on blue, 71
    // blue on grey.
    for (int column = 1; column <= 80; ++column)
      attributes += (row == 2 || row == 3) && column <= 10 ? "71" : row == 1 ? "1F" : "17";
    text += attributes + "\n";
  }
  return text + cursorLine + "\n";
}

struct Drawn {
  int status;
  std::string svg;
  std::string messages;
};

Drawn Draw(const TempDir& dir, const std::string& screen, const std::string& options = "") {
  WriteFile(dir / "screen.txt", screen);
  // An older picture must go first, so that a file found afterwards is this run's work.
  fs::remove(dir / "out.svg");
  fs::path tool = BuildDir() / "kt-screen-to-svg";
  ShellResult run = RunShell(Quote(tool.string()) + " " + options + " " +
                             Quote((dir / "screen.txt").string()) + " " + Quote((dir / "out.svg").string()));
  return {run.status, fs::exists(dir / "out.svg") ? ReadFile(dir / "out.svg") : "", run.output};
}

bool Has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

TEST(DemoPictures, DrawsCellsRunsAndCursor) {
  if (!fs::exists(BuildDir() / "kt-screen-to-svg")) GTEST_SKIP() << "kt-screen-to-svg is not built";
  TempDir dir;
  Drawn drawn = Draw(dir, FixtureScreen("cursor 5 7"));
  ASSERT_EQ(drawn.status, 0) << drawn.messages;
  const std::string& svg = drawn.svg;
  // A cell is 10 by 19: 80 columns make 800, 25 rows make 475.
  EXPECT_TRUE(Has(svg, "<rect width=\"800\" height=\"475\" fill=\"#0000AA\"/>")) << "blue backdrop";
  // The grey run of two rows is one rect; no other background rect.
  EXPECT_TRUE(Has(svg, "<rect x=\"0\" y=\"19\" width=\"100\" height=\"38\" fill=\"#AAAAAA\"/>")) << svg;
  // First and last match coincide, so there is exactly one such rect. The cursor has the same fill
  // and must therefore not end in the same characters.
  EXPECT_EQ(svg.find("fill=\"#AAAAAA\"/>"), svg.rfind("fill=\"#AAAAAA\"/>"));
  // Column 41 starts at 40 * 10 = 400, and six characters span 60.
  EXPECT_TRUE(Has(svg, "x=\"400\" y=\"15\" fill=\"#FFFFFF\" textLength=\"60\"")) << svg;
  EXPECT_TRUE(Has(svg, ">A&amp;B&lt;C&gt;</text>")) << svg;
  // Column 7 starts at 6 * 10 = 60. Row 5 covers y 76 to 95, so the cursor lies near its foot.
  EXPECT_TRUE(Has(svg, "<rect x=\"60\" y=\"92\" width=\"10\" height=\"2\" fill=\"#AAAAAA\"")) << "cursor";
  if (HaveProgram("python3")) {
    ShellResult parse =
        RunShell("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " +
                 Quote((dir / "out.svg").string()));
    EXPECT_EQ(parse.status, 0) << parse.output;
  }

  // The cursor can be hidden by the option or by the screen file itself. Cell backgrounds are
  // multiples of 19 high, so a height of 2 can only be the cursor.
  for (const auto& [cursorLine, options] :
       {std::pair{"cursor 5 7", "--no-cursor"}, {"cursor 5 7 hidden", ""}}) {
    Drawn hidden = Draw(dir, FixtureScreen(cursorLine), options);
    EXPECT_EQ(hidden.status, 0);
    EXPECT_FALSE(Has(hidden.svg, "height=\"2\"")) << cursorLine << " " << options;
  }
}

TEST(DemoPictures, RefusesAMalformedScreenFile) {
  if (!fs::exists(BuildDir() / "kt-screen-to-svg")) GTEST_SKIP() << "kt-screen-to-svg is not built";
  TempDir dir;
  const std::string good = FixtureScreen("cursor 1 1");
  std::string badHex = good;
  // Text lines take 81 bytes with their newline, so attributes start at 25 * 81 = 2025. This is
  // byte 84 after that, the first digit of row 1, column 43.
  badHex[26 * 81 + 3] = 'G';  // in the attribute rows
  // In turn: a text row too few, a digit that is not hex, and no cursor line.
  for (const std::string& screen :
       {FixtureScreen("cursor 1 1", 24), badHex, good.substr(0, good.rfind("cursor"))}) {
    Drawn drawn = Draw(dir, screen);
    EXPECT_EQ(drawn.status, 1) << drawn.messages;
    EXPECT_TRUE(Has(drawn.messages, "screen.txt")) << drawn.messages;
    EXPECT_FALSE(fs::exists(dir / "out.svg"));
  }
}

}  // namespace
}  // namespace kt::test
