// Console calls of the installer's steps.
#include "core/screen_text.h"

#include "core/guard.h"

namespace kt::core {

// Console arguments are fixed texts and positions; a refusal would be a
// fault of the installer itself, reported like any unguarded failure.
inline constexpr long kConsolePosition = 0;

void PlaceCursor(Installer& in, int row, int column) {
  Check(in, kConsolePosition, in.console.PlaceCursor(row, column));
}

void NormalColours(Installer& in) {
  Check(in, kConsolePosition, in.console.SetColours(in.state.fgColor, in.state.bgColor));
}

void ReverseVideo(Installer& in) {
  Check(in, kConsolePosition, in.console.SetColours(in.state.bgColor, in.state.fgColor));
}

void ClearScreen(Installer& in) { in.console.ClearScreen(); }

void PrintText(Installer& in, std::string_view text) { in.console.PrintText(text); }

void EndLine(Installer& in) { in.console.EndLine(); }

void PrintLine(Installer& in, std::string_view text) {
  PrintText(in, text);
  EndLine(in);
}

void PrintLineAt(Installer& in, int row, int column, std::string_view text) {
  PlaceCursor(in, row, column);
  PrintLine(in, text);
}

std::string MakeBlanks(int count) { return platform::MakeBlanks(count); }

std::string PollKey(Installer& in) { return in.console.PollKey(); }

void WaitForAnyKey(Installer& in, std::string& keyText) {
  keyText.clear();
  while (keyText.empty()) keyText = PollKey(in);
}

void BlankRows(Installer& in, int first, int count) {
  PlaceCursor(in, first, 1);
  for (in.state.loopIndex = 1; in.state.loopIndex <= count; ++in.state.loopIndex)
    PrintLine(in, MakeBlanks(75));
}

}  // namespace kt::core
