// Stage 3000, the success screen; it leaves DOS on the target drive in the
// installation directory.
#include <string>
#include <string_view>

#include "core/guard.h"
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {
namespace {

// Paints a boxed notice and the closing advice, then takes two checked DOS steps and records
// success only after both. The end screen that follows still waits for a key, so a run can break
// off there with succeeded already set.
constexpr int kNoticeInner = 61;

// A blank, a bar, 61 characters, a bar and a blank make 65 cells, the same width as NoticeEdge, so
// from column 8 the box ends at column 72.
std::string NoticeLine(std::string_view inner) {
  return std::string(" ") + kBarVertical + std::string(inner) + kBarVertical + " ";
}

std::string NoticeEdge(char left, char right) {
  return std::string(" ") + left + std::string(kNoticeInner, kBarHorizontal) + right + " ";
}

}  // namespace

Stage Stage3000Success(Installer& in) {
  constexpr std::string_view kNotice1 = "   YOUR CONFIG.SYS FILE MUST HAVE THE STATEMENTS: FILES=40   ";
  constexpr std::string_view kNotice2 = "   AND BUFFERS=20.    SEE KT-INSTL.DOC FOR ADDITIONAL INFO   ";
  static_assert(kNotice1.size() == kNoticeInner && kNotice2.size() == kNoticeInner);

  ReverseVideo(in);  // 1
  PrintLineAt(in, 5, 8, NoticeEdge(kCornerTopLeft, kCornerTopRight));
  PrintLineAt(in, 6, 8, NoticeLine(kNotice1));
  PrintLineAt(in, 7, 8, NoticeLine(kNotice2));
  PrintLineAt(in, 8, 8, NoticeEdge(kCornerBottomLeft, kCornerBottomRight));
  NormalColours(in);  // 2: row 9 stays empty
  EndLine(in);
  PrintLine(in, "       Kestrel Tallybook was SUCCESSFULLY installed.  When the program is");  // 3
  PrintLine(in, "       started it will REQUIRE approximately 440K of free RAM(memory) AND");
  PrintLine(in, "       500K of disk space for TEMPORARY work files. If EITHER of these is");
  PrintLine(in, "       not available, the results are unpredictable.");
  EndLine(in);
  PrintLine(in, "       The FIRST time Kestrel Tallybook is started, it will automatically");
  PrintLine(in, "       activate a  CONFIGURATION menu.  This menu has the options for you");
  PrintLine(in, "       to personalize the Kestrel Tallybook program for YOUR own use.");
  PrintLine(in, "");
  PlaceCursor(in, 20, 14);  // 4
  ReverseVideo(in);
  PrintLine(in, " To start Kestrel Tallybook type KT at the DOS prompt ");
  NormalColours(in);
  // 5-6: unguarded, so a failure here is the fatal stop.
  Check(in, ProgramCounter(3000, 5), in.dos.RunCommand(in.state.targetDrive).error);
  // The position is 3000 * 100 + 6 = 300006, which the fatal stop prints as its pgm-ctr.
  Check(in, ProgramCounter(3000, 6), in.dos.ChangeDirectory(in.state.installDir));
  EndLine(in);  // 7
  // Set last because GatherEndingFacts takes the current drive and directory as the target once
  // this is true; a fatal stop in either step above leaves it false.
  in.succeeded = true;
  return Stage::Stage5200EndScreen;
}

}  // namespace kt::core
