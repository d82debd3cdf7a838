// How a PC glyph is shown on a terminal whose locale is not UTF-8: the box
// and block characters through the terminal library's line drawing, the rest
// as the locale can, or as a near ASCII character.
#pragma once

#include <curses.h>

namespace kt::platform {

// The line-drawing character for a PC box or block code (double lines as
// single ones), or nullptr.
// Valid only once curses is started.
const cchar_t* LineDrawingOf(unsigned char code);

// A plain ASCII stand-in for any PC code (box lines as + - | =).
char AsciiStandIn(unsigned char code);

}  // namespace kt::platform
