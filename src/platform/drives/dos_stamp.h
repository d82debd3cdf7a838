// DOS's packed local date and time and the host's clock.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/drives/volume.h"

namespace kt::platform {

// Local time, as DOS keeps it; before 1980 is 1 January 1980.
DosStamp DosStampFromHostTime(std::int64_t seconds);
// The host time of a DOS stamp read as local time.
std::time_t HostTimeFromDosStamp(DosStamp stamp);

}  // namespace kt::platform
