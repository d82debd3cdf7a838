// The last PC screen as text for the normal terminal, so that it stays in
// view after the run as DOS would leave it.
#pragma once

#include <string>

#include "platform/console/screen.h"
#include "platform/terminal/terminal_colours.h"

namespace kt::platform {

// 25 lines of UTF-8 glyphs, each ending in '\n'. With colours every change
// of look gets its SGR sequence and each line ends with the attributes
// reset; without, it is plain text with trailing blanks left off.
std::string PrintableScreen(const Screen& screen, ColourDepth depth, bool utf8 = true);

}  // namespace kt::platform
