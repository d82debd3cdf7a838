// Handler 2000: the probe of FOXPRUN.EXE failed.
#include "core/units.h"
#include "platform/dos.h"

namespace kt::core {

void Handler2000FoxprunProbe(Installer& in) {
  if (in.state.errorCode == platform::dos_error::kNoMatch) {
    in.state.foxprunFlag = 'F';  // a char: g++ 12 warns falsely on the literal
    return;                      // resume-next: the FOXPRORT.EXE probe decides
  }
  // A disk that cannot be read counts as no earlier version.
  Handler2100FoxprortProbe(in);
}

}  // namespace kt::core
