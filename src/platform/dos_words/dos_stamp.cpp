// DOS's packed local date and time and the host's clock.
#include "platform/dos_words/dos_stamp.h"

namespace kt::platform {

DosStamp DosStampFromHostTime(std::int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&time, &local) || local.tm_year < 80) return {(1 << 5) | 1, 0};
  if (local.tm_year > 207) local = std::tm{59, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
  DosStamp stamp;
  stamp.date =
      static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return stamp;
}

std::time_t HostTimeFromDosStamp(DosStamp stamp) {
  // mktime looks at the time zone file on every call; members of one archive
  // share their hours, so the start of the last hour is kept.
  thread_local std::uint32_t lastHour = UINT32_MAX;
  thread_local std::time_t lastStart = 0;
  std::uint32_t hour = (std::uint32_t{stamp.date} << 5) | (stamp.time >> 11);
  if (hour != lastHour) {
    std::tm local{};
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 15) - 1;
    local.tm_mday = stamp.date & 31;
    local.tm_hour = stamp.time >> 11;
    local.tm_isdst = -1;
    lastStart = std::mktime(&local);
    lastHour = hour;
  }
  return lastStart + ((stamp.time >> 5) & 63) * 60 + (stamp.time & 31) * 2;
}

}  // namespace kt::platform
