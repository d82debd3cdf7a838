// The status line below the PC screen: the program's text on the left, the
// machine's hotkeys on the right.
#pragma once

#include <string>
#include <string_view>

namespace kt::platform {

struct StatusLineContent {
  std::wstring text;      // the program's status or a progress text
  bool diskKeys = false;  // there is a floppy drive to handle
  char floppyDrive = 'A';
  bool chordBegun = false;  // Ctrl-] was typed: say what may follow
};

// Exactly width characters (blank-padded); the hotkeys shorten before the
// text is cut.
std::wstring ComposeStatusLine(const StatusLineContent& content, int width);

}  // namespace kt::platform
