// Colour pairs: every PC colour combination needs a pair of its own within
// what the terminal offers.
#include "platform/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>

namespace kt::platform {
namespace {

TEST(ColourPairOf, GivesEachCombinationItsOwnPairInRange) {
  for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    std::set<int> pairs;
    int foregrounds = depth == ColourDepth::Sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
      for (int pcForeground = 0; pcForeground < foregrounds; ++pcForeground) {
        CellLook look = LookOf(static_cast<std::uint8_t>(background << 4 | pcForeground), depth);
        int pair = ColourPairOf(look, depth);
        EXPECT_GE(pair, 0);
        EXPECT_LT(pair, ColourPairsNeeded(depth));
        pairs.insert(pair);
      }
    }
    EXPECT_EQ(static_cast<int>(pairs.size()), foregrounds * 8);
  }
  // Pair 0 is the one curses shows without asking: light grey on black.
  EXPECT_EQ(ColourPairOf(LookOf(0x07, ColourDepth::Eight), ColourDepth::Eight), 0);
}

}  // namespace
}  // namespace kt::platform
