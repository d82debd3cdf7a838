// The PC's clock: the date and time a run stamps on the directories it
// makes and the files whose source gives none. It runs with the host's
// clock, or stands still at one moment so that two runs stamp alike.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock/clock_setting.h"
#include "platform/dos_words/dos_stamp.h"

namespace kt::platform {

// For the rest of the process; a choice without fixed runs with the host.
void SetPcClock(const ClockChoice& choice);

// Now on the PC, as DOS packs it.
DosStamp DosStampNow();

// The moment the clock stands at, in seconds since 1970 UTC; empty while
// it runs with the host (host files then keep the times the host gives).
std::optional<std::int64_t> PcClockStandsAt();

}  // namespace kt::platform
