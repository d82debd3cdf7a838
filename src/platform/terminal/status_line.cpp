// Laying out the status line.
#include "platform/terminal/status_line.h"

#include <initializer_list>

namespace kt::platform {
namespace {

std::wstring Hints(const StatusLineContent& content, bool full) {
  std::wstring drive{static_cast<wchar_t>(content.floppyDrive), L':'};
  if (content.chordBegun)
    return L"Ctrl-] then: D next disk in " + drive + L"  O open door of " + drive + L"  Ctrl-] itself";
  if (!content.diskKeys) return L"Ctrl-C break";
  if (full) return L"Ctrl-F4/^]D next disk  Ctrl-F3/^]O open " + drive + L"  ^C break";
  return L"^]D disk  ^]O door  ^C break";
}

}  // namespace

std::wstring ComposeStatusLine(const StatusLineContent& content, int width) {
  if (width <= 0) return {};
  size_t room = static_cast<size_t>(width);
  std::wstring hints;
  for (bool full : {true, false}) {
    hints = Hints(content, full);
    // One blank at each end, two between text and hints.
    if (content.text.size() + hints.size() + 4 <= room) break;
  }
  std::wstring line = L" " + content.text;
  size_t hintsAt = room > hints.size() + 1 ? room - hints.size() - 1 : 0;
  if (line.size() + 2 > hintsAt) line.resize(hintsAt > 2 ? hintsAt - 2 : 0);
  line.resize(hintsAt, L' ');
  line += hints;
  line.resize(room, L' ');
  return line;
}

}  // namespace kt::platform
