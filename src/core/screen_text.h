// The console operations as the installer's steps call them: on the
// installer's console, in its colour pairs, with failures checked.
#pragma once

#include <string>
#include <string_view>

#include "core/installer.h"

namespace kt::core {

// PC character codes of the frames' box characters.
inline constexpr char kCornerTopLeft = '\xC9';
inline constexpr char kCornerTopRight = '\xBB';
inline constexpr char kCornerBottomLeft = '\xC8';
inline constexpr char kCornerBottomRight = '\xBC';
inline constexpr char kBarHorizontal = '\xCD';
inline constexpr char kBarVertical = '\xBA';

void PlaceCursor(Installer& in, int row, int column);
void NormalColours(Installer& in);  // fgColor on bgColor
void ReverseVideo(Installer& in);   // bgColor on fgColor
void ClearScreen(Installer& in);
void PrintText(Installer& in, std::string_view text);
void EndLine(Installer& in);
// PrintText, then EndLine.
void PrintLine(Installer& in, std::string_view text);
// PlaceCursor, PrintText, EndLine.
void PrintLineAt(Installer& in, int row, int column, std::string_view text);
std::string MakeBlanks(int count);
std::string PollKey(Installer& in);
// A "press any key" wait: empty the text, then poll until it is not empty.
void WaitForAnyKey(Installer& in, std::string& keyText);
// Cursor to row first, column 1; count times 75 blanks and a line end.
void BlankRows(Installer& in, int first, int count);

}  // namespace kt::core
