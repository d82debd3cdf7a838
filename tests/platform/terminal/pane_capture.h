// capture-pane -e output read back into cells, and compared with a screen
// file in the PC's colours.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal/terminal_colours.h"
#include "support/test_support.h"

namespace kt::test {

struct PaneCell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;      // terminal colour 0-255; -1 the default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

using PaneRows = std::vector<std::vector<PaneCell>>;

// Rows as tmux gave them; short rows are padded to width with default cells.
PaneRows ParseCapture(const std::string& capture, int width = 80);

// "" when rows 1-25 show screen as a terminal of depth should, else the
// first differences, one per line.
std::string CompareWithScreen(const PaneRows& pane, const ScreenFile& screen, platform::ColourDepth depth);

// The glyphs of one row (1-based), trailing blanks left off.
std::string RowText(const PaneRows& pane, int row);

}  // namespace kt::test
