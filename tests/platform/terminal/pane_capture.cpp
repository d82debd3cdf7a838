// Reading SGR-coloured pane captures.
#include "platform/terminal/pane_capture.h"

#include <cstdio>
#include <sstream>

namespace kt::test {
namespace {

using platform::ColourDepth;

// Takes one SGR parameter list, with 38;5;N and 48;5;N.
void ApplySgr(const std::vector<int>& parameters, PaneCell& look) {
  // An empty list, which ParseCapture makes of a bare ESC[m, resets the look just as a 0 does.
  if (parameters.empty()) look = PaneCell{};
  for (size_t k = 0; k < parameters.size(); ++k) {
    int p = parameters[k];
    if (p == 0) {
      look = PaneCell{};
    } else if (p == 1) {
      look.bold = true;
    } else if (p == 5) {
      look.blink = true;
    } else if (p == 7) {
      look.reverse = true;
    } else if (p == 22) {
      look.bold = false;
    } else if (p == 25) {
      look.blink = false;
    } else if (p == 27) {
      look.reverse = false;
    } else if (p >= 30 && p <= 37) {
      look.foreground = p - 30;
    } else if (p == 39) {
      look.foreground = -1;
    } else if (p >= 40 && p <= 47) {
      look.background = p - 40;
    } else if (p == 49) {
      look.background = -1;
    } else if (p >= 90 && p <= 97) {
      look.foreground = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      look.background = p - 100 + 8;
    } else if ((p == 38 || p == 48) && k + 2 < parameters.size() && parameters[k + 1] == 5) {
      (p == 38 ? look.foreground : look.background) = parameters[k + 2];
      // Steps over the 5 and the colour number. Without it 38;5;7 would set the foreground to 7
      // and then be read on as blink and reverse.
      k += 2;
    }
  }
}

// ANSI red is the PC's colour 4, and so on: written out here, not taken from
// the code under test.
int PcColour(int terminal) {
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The low three bits go through the table and bit 3, the bright one, is kept: terminal colour 12
  // gives 1 | 8 = 9.
  return kAnsiToPc[terminal & 7] | (terminal & 8);
}

// The PC attribute byte a cell shows, for terminals with colours.
int PcAttribute(const PaneCell& cell, ColourDepth depth) {
  // A cell in the terminal's default colours counts as light grey on black, attribute 07.
  int foreground = PcColour(cell.foreground < 0 ? 7 : cell.foreground);
  int background = PcColour(cell.background < 0 ? 0 : cell.background);
  // With eight colours there is no bright foreground to choose, so bold stands for it: bold on
  // terminal colour 1 gives 4 | 8 = 0C. With sixteen, bold is left out of the comparison.
  if (depth == ColourDepth::Eight && cell.bold) foreground |= 8;
  // Blink is bit 7, the background starts at bit 4, the foreground fills bits 0-3. Blinking
  // terminal colour 11 on the default background gives 80 | 00 | 0E = 8E.
  return (cell.blink ? 0x80 : 0) | background << 4 | foreground;
}

// The colours printed are the terminal's numbers, -1 for the default, while CompareWithScreen
// prints the expected side as a PC attribute; the two need PcColour between them.
std::string Describe(const PaneCell& cell) {
  char text[96];
  std::snprintf(text, sizeof text, "'%s' fg %d bg %d%s%s%s", cell.glyph.c_str(), cell.foreground,
                cell.background, cell.bold ? " bold" : "", cell.blink ? " blink" : "",
                cell.reverse ? " reverse" : "");
  return text;
}

}  // namespace

PaneRows ParseCapture(const std::string& capture, int width) {
  PaneRows rows(1);
  // The look lives outside the loop and a newline does not reset it, so an SGR sequence holds for
  // all cells after it, on later rows too, until another changes it.
  PaneCell look;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      // A sequence cut off before its final letter ends the reading; the cells read so far are
      // kept and padded.
      if (end == std::string::npos) break;
      // Other sequences ending in a letter are stepped over without touching the look.
      if (capture[end] == 'm') {
        std::vector<int> parameters;
        std::stringstream list(capture.substr(i + 2, end - i - 2));
        std::string number;
        while (std::getline(list, number, ';')) parameters.push_back(number.empty() ? 0 : std::stoi(number));
        ApplySgr(parameters, look);
      }
      i = end + 1;
    } else if (c == 0x1b) {
      i += 2;  // a two-byte escape, e.g. a character set choice
    } else {
      // The first byte gives the length of the UTF-8 character: C3 begins two bytes, E2 three.
      // Each character becomes one cell, whatever its width on the terminal.
      size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      PaneCell cell = look;
      cell.glyph = capture.substr(i, length);
      rows.back().push_back(cell);
      i += length;
    }
  }
  // The newline after the last row has opened one row too many. Only that one goes; blank rows
  // before it stay, so row numbers hold.
  if (rows.back().empty()) rows.pop_back();
  for (auto& row : rows)
    while (static_cast<int>(row.size()) < width) row.push_back(PaneCell{});
  return rows;
}

// Each row must have at least 80 cells, since columns are indexed unchecked; ParseCapture's
// default width sees to that. Rows below 25, such as the status line, are not looked at.
std::string CompareWithScreen(const PaneRows& pane, const ScreenFile& screen, ColourDepth depth) {
  std::string differences;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row > static_cast<int>(pane.size()))
        return "the pane has only " + std::to_string(pane.size()) + " rows";
      const PaneCell& cell = pane[row - 1][column - 1];
      std::string glyph = screen.Text(row, column, 1);
      int attribute = screen.Attribute(row, column);
      bool same = cell.glyph == glyph;
      if (depth == ColourDepth::None) {
        // Without colour only a light grey background shows, as reverse. So F1 must be reverse and
        // blinking, while 4E is merely bold.
        same = same && cell.reverse == ((attribute & 0x70) == 0x70) &&
               cell.bold == ((attribute & 0x08) != 0) && cell.blink == ((attribute & 0x80) != 0);
      } else {
        same = same && !cell.reverse && PcAttribute(cell, depth) == attribute;
      }
      // All differing cells are counted but only five described: seven give five lines and "7
      // cells differ".
      if (!same && ++count <= 5) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "'%s' attribute %02X", glyph.c_str(), attribute);
        differences += "row " + std::to_string(row) + " column " + std::to_string(column) + ": expected " +
                       expected + ", shows " + Describe(cell) + "\n";
      }
    }
  }
  if (count > 5) differences += std::to_string(count) + " cells differ\n";
  return differences;
}

std::string RowText(const PaneRows& pane, int row) {
  std::string text;
  // A row the pane does not have reads as empty, so a caller waiting for text can simply ask
  // again.
  if (row < 1 || row > static_cast<int>(pane.size())) return text;
  for (const PaneCell& cell : pane[row - 1]) text += cell.glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace kt::test
