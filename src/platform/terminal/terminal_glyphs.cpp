// Line drawing and ASCII stand-ins for terminals without UTF-8.
#include "platform/terminal/terminal_glyphs.h"

#include "platform/cp437.h"

namespace kt::platform {
const cchar_t* LineDrawingOf(unsigned char code) {
  // Terminals' line drawing has single lines only (curses would put ASCII
  // where a double one is asked for): double lines are drawn single.
  switch (code) {
    case 0xC9: return WACS_ULCORNER;
    case 0xBB: return WACS_URCORNER;
    case 0xC8: return WACS_LLCORNER;
    case 0xBC: return WACS_LRCORNER;
    case 0xCD: return WACS_HLINE;
    case 0xBA: return WACS_VLINE;
    case 0xCC: return WACS_LTEE;
    case 0xB9: return WACS_RTEE;
    case 0xCB: return WACS_TTEE;
    case 0xCA: return WACS_BTEE;
    case 0xCE: return WACS_PLUS;
    // Single lines.
    case 0xDA: return WACS_ULCORNER;
    case 0xBF: return WACS_URCORNER;
    case 0xC0: return WACS_LLCORNER;
    case 0xD9: return WACS_LRCORNER;
    case 0xC4: return WACS_HLINE;
    case 0xB3: return WACS_VLINE;
    case 0xC3: return WACS_LTEE;
    case 0xB4: return WACS_RTEE;
    case 0xC2: return WACS_TTEE;
    case 0xC1: return WACS_BTEE;
    case 0xC5: return WACS_PLUS;
    // Shades and blocks.
    case 0xB0: return WACS_BOARD;
    case 0xB1:
    case 0xB2: return WACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return WACS_BLOCK;
    default: return nullptr;
  }
}

char AsciiStandIn(unsigned char code) {
  if (code == 0) return ' ';
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  char32_t glyph = Cp437ToUnicode(code);
  if (glyph >= 0x2550 && glyph <= 0x256C) {  // double and mixed box lines
    if (glyph == U'═') return '=';
    if (glyph == U'║') return '|';
    return '+';
  }
  if (glyph >= 0x2500 && glyph <= 0x257F) {  // single box lines
    if (glyph == U'─') return '-';
    if (glyph == U'│') return '|';
    return '+';
  }
  if (glyph >= 0x2580 && glyph <= 0x259F) return '#';  // blocks and shades
  return '?';
}

}  // namespace kt::platform
