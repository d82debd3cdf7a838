// DOS's packed local date and time and the host's clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace kt::platform {

// DOS's packed local date and time, as a directory entry holds them; both
// 0 when there is none.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  bool operator==(const DosStamp&) const = default;
};

// Local time, as DOS keeps it; before 1980 is 1 January 1980.
DosStamp DosStampFromHostTime(std::int64_t seconds);
// The host time of a DOS stamp read as local time.
std::time_t HostTimeFromDosStamp(DosStamp stamp);

}  // namespace kt::platform
