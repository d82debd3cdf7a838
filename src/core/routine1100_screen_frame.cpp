// Routine 1100, the screen frame: the title block, or the warning box on
// every framed screen of an upgrade run.
#include <string>
#include <string_view>

#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

constexpr int kBoxInner = 55;

std::string BoxLine(std::string_view inner) {
  return std::string(" ") + kBarVertical + std::string(inner) + kBarVertical + " ";
}

std::string BoxEdge(char left, char right) {
  return std::string(" ") + left + std::string(kBoxInner, kBarHorizontal) + right + " ";
}

void DrawWarningBox(Installer& in) {
  constexpr std::string_view kLines[] = {
      "                  ****  WARNING  ****                  ",
      "   YOU ARE  USING  INSTALL TO UPGRADE FROM AN EARLIER  ",
      "   VERSION OF KESTREL TALLYBOOK  (Ver 2.x OR Ver 3.x)  ",
      "   New users should ANSWER NO to the UPGRADE question  ",
  };
  static_assert(kLines[0].size() == kBoxInner && kLines[1].size() == kBoxInner &&
                kLines[2].size() == kBoxInner && kLines[3].size() == kBoxInner);
  PrintLineAt(in, 2, 12, BoxEdge(kCornerTopLeft, kCornerTopRight));
  for (int k = 0; k < 4; ++k) PrintLineAt(in, 3 + k, 12, BoxLine(kLines[k]));
  PrintLineAt(in, 7, 12, BoxEdge(kCornerBottomLeft, kCornerBottomRight));
}

// Leaves the cursor at row 7, column 58, after the last row of blanks.
void DrawTitleBlock(Installer& in) {
  PlaceCursor(in, 3, 25);
  in.console.PrintBlanks(33);
  PrintLineAt(in, 4, 25, "       KESTREL  TALLYBOOK        ");
  PlaceCursor(in, 5, 25);
  in.console.PrintBlanks(33);
  PrintLineAt(in, 6, 25, "      INSTALLATION PROGRAM       ");
  PlaceCursor(in, 7, 25);
  in.console.PrintBlanks(33);
}

}  // namespace

void Routine1100ScreenFrame(Installer& in) {
  ReverseVideo(in);  // 1
  if (in.state.upgradeFlag == "T")
    DrawWarningBox(in);  // 2
  else
    DrawTitleBlock(in);  // 3: "F" or still empty
  NormalColours(in);     // 4
}

}  // namespace kt::core
