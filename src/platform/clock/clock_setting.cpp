// Where the PC's clock stands: the host's clock, or one moment fixed by
// --clock or SOURCE_DATE_EPOCH so that a run's stamps repeat.
#include "platform/clock/clock_setting.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace kt::platform {
namespace {

constexpr const char* kRange = "DOS's clock holds 1980-01-01T00:00:00 to 2107-12-31T23:59:59";

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The digits at text[at, at + count) as a number, or -1.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return -1;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

ClockTime FromTm(const std::tm& local) {
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

bool WithinDos(const ClockTime& when) { return when.year >= 1980 && when.year <= 2107; }

ClockChoice FromOption(const std::string& text) {
  ClockChoice choice;
  std::string shown = "--clock " + text;
  ClockTime when;
  bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
                text[16] == ':';
  if (shaped) {
    when = {Digits(text, 0, 4),  Digits(text, 5, 2),  Digits(text, 8, 2),
            Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2)};
    shaped = when.year >= 0 && when.month >= 1 && when.month <= 12 && when.day >= 1 &&
             when.day <= DaysIn(when.year, when.month) && when.hour >= 0 && when.hour <= 23 &&
             when.minute >= 0 && when.minute <= 59 && when.second >= 0 && when.second <= 59;
  }
  if (!shaped) {
    choice.problem = shown + ": expected a date and time such as 1994-06-01T09:30:00";
  } else if (!WithinDos(when)) {
    choice.problem = shown + ": " + kRange;
  } else {
    choice.fixed = when;
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;
    choice.hostTime = std::mktime(&local);
  }
  return choice;
}

ClockChoice FromEpoch(const std::string& text) {
  ClockChoice choice;
  std::string shown = "SOURCE_DATE_EPOCH=" + text;
  bool digits = std::all_of(text.begin(), text.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (!digits) {
    choice.problem = shown + ": expected a whole number of seconds since 1970-01-01 UTC";
    return choice;
  }
  // Past 5,000,000,000 (the year 2128) no time zone brings it within
  // DOS's years; the bound keeps long digit strings out of strtoll's way.
  constexpr long long kBeyondDos = 5'000'000'000LL;
  std::size_t significant = text.size() - std::min(text.size(), text.find_first_not_of('0'));
  long long seconds = significant > 10 ? kBeyondDos : std::strtoll(text.c_str(), nullptr, 10);
  std::tm local{};
  auto time = static_cast<std::time_t>(seconds);
  if (seconds >= kBeyondDos || !localtime_r(&time, &local) || !WithinDos(FromTm(local))) {
    choice.problem = shown + ": " + kRange + " (in local time)";
    return choice;
  }
  choice.fixed = FromTm(local);
  choice.hostTime = seconds;
  return choice;
}

}  // namespace

ClockChoice ChooseClock(const char* clockOption, const char* sourceDateEpoch) {
  if (clockOption) return FromOption(clockOption);
  if (sourceDateEpoch && *sourceDateEpoch) return FromEpoch(sourceDateEpoch);
  return {};
}

ClockTime HostClockNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ClockTime when = FromTm(local);
  if (when.year < 1980) return {};
  if (when.year > 2107) return {2107, 12, 31, 23, 59, 59};
  return when;
}

}  // namespace kt::platform
