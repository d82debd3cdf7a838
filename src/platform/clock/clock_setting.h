// Where the PC's clock stands: the host's clock, or one moment fixed by
// --clock or SOURCE_DATE_EPOCH so that a run's stamps repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kt::platform {

// A local date and time within what DOS can hold (1980 to 2107).
struct ClockTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const ClockTime&) const = default;
};

// fixed is empty for the host's clock; problem, when not empty, is one line
// saying what is wrong.
struct ClockChoice {
  std::optional<ClockTime> fixed;
  std::int64_t hostTime = 0;  // the fixed moment in seconds since 1970 UTC
  std::string problem;
};

// --clock's text (YYYY-MM-DDTHH:MM:SS, local time; null when not given)
// wins over SOURCE_DATE_EPOCH (seconds since 1970 UTC, shown in local time;
// null or empty when unset).
ClockChoice ChooseClock(const char* clockOption, const char* sourceDateEpoch);

// The host's local time now, held within DOS's years.
ClockTime HostClockNow();

}  // namespace kt::platform
