// How a PC cell's attribute byte looks on a terminal with few, eight or
// sixteen colours, as curses settings and as SGR text.
#pragma once

#include <cstdint>
#include <string>

namespace kt::platform {

enum class ColourDepth {
  None,     // no colours: reverse video for a light grey background
  Eight,    // bright foregrounds as bold
  Sixteen,  // bright foregrounds as colours 8-15
};

// In the terminal's colour numbers (ANSI order: 0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8-15 their bright forms).
struct CellLook {
  int foreground = 7;  // unused with ColourDepth::None
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellLook&) const = default;
};

// NO_COLOR (no-color.org) set and not empty asks for no colours, whatever
// the terminal can show.
bool ColourRefused(const char* noColour);

// PC colour 0-7 (black, blue, green, cyan, red, magenta, brown, light grey)
// as the terminal's 0-7; the mapping is its own inverse.
int PcToTerminalColour(int pc);
CellLook LookOf(std::uint8_t attribute, ColourDepth depth);
// The curses colour pair that shows look: distinct for every look of the
// depth; 0 (set up as light grey on black) for light grey on black with
// eight colours, where 64 pairs leave no other room.
int ColourPairOf(const CellLook& look, ColourDepth depth);
// Pairs a depth needs, pair 0 included.
int ColourPairsNeeded(ColourDepth depth);
// The SGR sequence that sets look from any state, e.g. "\x1b[0;1;34;41m".
std::string SgrOf(const CellLook& look, ColourDepth depth);

}  // namespace kt::platform
