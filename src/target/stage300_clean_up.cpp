// Stage 300, clean-up: an upgrade deletes the earlier version's program
// files from its directory before anything is copied.
#include <array>
#include <string_view>

#include "core/guard.h"
#include "core/units.h"
#include "platform/dos.h"

namespace kt::core {
namespace {

// Run when FOXPRUN.EXE was found; entry k is step 10 + k.
constexpr std::array<std::string_view, 8> kFoxprunList = {
    "FOXPRUN.*", "KT*.FOX", "KTPRTCDE.DBF", "CONFIG.FX", "KT.BAT", "KTNAME.TXT", "KT*.COM", "READ-*.*"};
// Run on every upgrade; entry k is step 20 + k.
constexpr std::array<std::string_view, 6> kFoxprortList = {"KT*.FXP",  "KT.BAT",      "KTCKDOOR.BIN",
                                                           "KTRF.COM", "FOXUSER.DBF", "FOXUSER.FPT"};

// Unguarded: nothing to delete (53) is no failure, anything else the fatal
// stop.
void DeleteEach(Installer& in, std::string_view pattern, long position) {
  int code = in.dos.DeleteMatching(pattern);
  if (code != platform::dos_error::kNoMatch) Check(in, position, code);
}

}  // namespace

Stage Stage300CleanUp(Installer& in) {
  const InstallState& s = in.state;
  if (s.upgradeFlag != "T") return Stage::Stage300Transfer;  // 1
  if (s.foxprunFlag == "T") {                                // 2
    for (int k = 0; k < static_cast<int>(kFoxprunList.size()); ++k)
      DeleteEach(in, kFoxprunList[k], ProgramCounter(300, 11 + k));
  }
  if (s.foxprortFlag == "T") {  // 3
    for (int k = 0; k < static_cast<int>(kFoxprortList.size()); ++k)
      DeleteEach(in, kFoxprortList[k], ProgramCounter(300, 21 + k));
  }
  return Stage::Stage300Transfer;  // 4
}

}  // namespace kt::core
