// PC attributes as terminal colours and attributes.
#include "platform/terminal/terminal_colours.h"

namespace kt::platform {

bool ColourRefused(const char* noColour) { return noColour != nullptr && *noColour != '\0'; }

int PcToTerminalColour(int pc) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7];
}

CellLook LookOf(std::uint8_t attribute, ColourDepth depth) {
  int pcForeground = attribute & 0x0F;
  int pcBackground = (attribute >> 4) & 0x07;
  CellLook look;
  look.blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColourDepth::None:
      look.foreground = 7;
      look.background = 0;
      look.reverse = pcBackground == 7;
      look.bold = pcForeground >= 8;
      break;
    case ColourDepth::Eight:
      look.foreground = PcToTerminalColour(pcForeground);
      look.background = PcToTerminalColour(pcBackground);
      look.bold = pcForeground >= 8;
      break;
    case ColourDepth::Sixteen:
      look.foreground = PcToTerminalColour(pcForeground) + (pcForeground & 8);
      look.background = PcToTerminalColour(pcBackground);
      break;
  }
  return look;
}

int ColourPairOf(const CellLook& look, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::None: return 0;
    case ColourDepth::Eight: {
      int index = look.background * 8 + look.foreground;
      // Swap white on black (index 7) with black on black (index 0).
      return index == 7 ? 0 : index == 0 ? 7 : index;
    }
    case ColourDepth::Sixteen: return 1 + look.background * 16 + look.foreground;
  }
  return 0;
}

int ColourPairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::None: return 1;
    case ColourDepth::Eight: return 64;
    case ColourDepth::Sixteen: return 129;
  }
  return 1;
}

std::string SgrOf(const CellLook& look, ColourDepth depth) {
  std::string sgr = "\x1b[0";
  if (look.bold) sgr += ";1";
  if (look.blink) sgr += ";5";
  if (look.reverse) sgr += ";7";
  if (depth != ColourDepth::None) {
    int foreground = look.foreground;
    sgr += foreground >= 8 ? ";9" + std::to_string(foreground - 8) : ";3" + std::to_string(foreground);
    sgr += ";4" + std::to_string(look.background);
  }
  sgr += "m";
  return sgr;
}

}  // namespace kt::platform
