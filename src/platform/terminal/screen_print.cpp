// The screen as UTF-8 text, with SGR colours where the terminal has them.
#include "platform/terminal/screen_print.h"

#include "platform/cp437.h"
#include "platform/terminal/terminal_glyphs.h"

namespace kt::platform {

std::string PrintableScreen(const Screen& screen, ColourDepth depth, bool utf8) {
  bool colours = depth != ColourDepth::None;
  std::string out;
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line;
    std::string lastSgr;
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (colours) {
        std::string sgr = SgrOf(LookOf(cell.attribute, depth), depth);
        if (sgr != lastSgr) line += lastSgr = sgr;
      }
      if (utf8)
        AppendUtf8(line, Cp437ToUnicode(cell.code));
      else
        line += AsciiStandIn(cell.code);
    }
    if (colours) {
      line += "\x1b[0m";
    } else {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace kt::platform
