// The screen file: glyphs, attribute hex and the cursor, line by line.
#include <gtest/gtest.h>

#include "platform/console/screen.h"
#include "support/test_support.h"

namespace kt::platform {
namespace {

TEST(ScreenFileTest, KnownScreenGivesExactText) {
  Screen screen;
  screen.At(1, 1) = Cell{'A', 0x17};
  screen.At(1, 2) = Cell{0, 0x07};  // code 0 shows as a blank
  screen.At(1, 80) = Cell{0xC9, 0x70};
  screen.At(25, 79) = Cell{0x01, 0x9F};
  screen.cursorRow = 3;
  screen.cursorColumn = 17;

  std::string blankRow(80, ' ');
  std::string greyRow;
  for (int k = 0; k < 80; ++k) greyRow += "07";
  std::string expected = "A" + std::string(78, ' ') + "\u2554\n";
  for (int row = 2; row <= 24; ++row) expected += blankRow + "\n";
  expected += std::string(78, ' ') + "\u263A \n";
  expected += "17" + greyRow.substr(0, 156) + "70\n";
  for (int row = 2; row <= 24; ++row) expected += greyRow + "\n";
  expected += greyRow.substr(0, 156) + "9F07\n";
  expected += "cursor 3 17\n";
  EXPECT_EQ(screen.ToScreenFile(), expected);
}

TEST(ScreenFileTest, ReadsBackWithTheTestParser) {
  Screen screen;
  screen.At(4, 10) = Cell{0xB0, 0x71};
  screen.cursorRow = 25;
  screen.cursorColumn = 80;
  test::ScreenFile file = test::ParseScreenFile(screen.ToScreenFile());
  EXPECT_EQ(file.Text(4, 10, 2), "\u2591 ");
  EXPECT_EQ(file.Attribute(4, 10), 0x71);
  EXPECT_EQ(file.cursorRow, 25);
  EXPECT_EQ(file.cursorColumn, 80);
}

}  // namespace
}  // namespace kt::platform
