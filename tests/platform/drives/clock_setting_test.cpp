// The PC's clock: --clock over SOURCE_DATE_EPOCH over the host's, the
// epoch shown in the local time of TZ, and what DOS cannot hold refused.
#include "platform/clock/clock_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kt::platform {
namespace {

// TZ for one test; POSIX rules, so no time zone files are needed.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  std::string saved_;
};

TEST(ClockSetting, ChoosesAndConverts) {
  struct Case {
    const char* zone;
    const char* option;
    const char* epoch;
    ClockTime shown;
    std::int64_t hostTime;
  } cases[] = {
      {"UTC0", nullptr, "760000000", {1994, 1, 31, 7, 6, 40}, 760000000},
      // Local time, as DOS shows it, summer time included.
      {"EST5", nullptr, "760000000", {1994, 1, 31, 2, 6, 40}, 760000000},
      {"CET-1CEST,M3.5.0,M10.5.0/3", nullptr, "770000000", {1994, 5, 27, 2, 53, 20}, 770000000},
      {"UTC0", nullptr, "315532800", {1980, 1, 1, 0, 0, 0}, 315532800},
      {"UTC0", nullptr, "0000315532800", {1980, 1, 1, 0, 0, 0}, 315532800},
      {"UTC0", nullptr, "4354819199", {2107, 12, 31, 23, 59, 59}, 4354819199},
      // The option wins, and is local time already.
      {"EST5", "1994-01-31T02:06:40", "1", {1994, 1, 31, 2, 6, 40}, 760000000},
      {"UTC0", "1996-02-29T23:59:59", nullptr, {1996, 2, 29, 23, 59, 59}, 825638399},
      {"UTC0", "2000-02-29T00:00:00", "", {2000, 2, 29, 0, 0, 0}, 951782400},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    std::string what =
        std::string(c.zone) + " " + (c.option ? c.option : "-") + " " + (c.epoch ? c.epoch : "-");
    ClockChoice choice = ChooseClock(c.option, c.epoch);
    EXPECT_EQ(choice.problem, "") << what;
    ASSERT_TRUE(choice.fixed) << what;
    EXPECT_TRUE(*choice.fixed == c.shown)
        << what << ": " << choice.fixed->year << "-" << choice.fixed->month << "-" << choice.fixed->day << " "
        << choice.fixed->hour << ":" << choice.fixed->minute << ":" << choice.fixed->second;
    EXPECT_EQ(choice.hostTime, c.hostTime) << what;
  }
}

TEST(ClockSetting, NeitherRunsWithTheHost) {
  for (const char* epoch : {static_cast<const char*>(nullptr), ""}) {
    ClockChoice choice = ChooseClock(nullptr, epoch);
    EXPECT_FALSE(choice.fixed);
    EXPECT_EQ(choice.problem, "");
  }
}

TEST(ClockSetting, RefusesWhatDosCannotHoldOrRead) {
  struct Case {
    const char* zone;
    const char* option;
    const char* epoch;
    const char* problem;
  } cases[] = {
      {"UTC0", nullptr, "315532799", "SOURCE_DATE_EPOCH=315532799: DOS's clock holds"},
      // 1980 in UTC, 1979 five hours west.
      {"EST5", nullptr, "315532800", "(in local time)"},
      {"UTC0", nullptr, "4354819200", "DOS's clock holds"},
      {"UTC0", nullptr, "99999999999999999999999", "DOS's clock holds"},
      {"UTC0", nullptr, "1e9", "expected a whole number of seconds since 1970-01-01 UTC"},
      {"UTC0", nullptr, " 760000000", "expected a whole number"},
      {"UTC0", nullptr, "-1", "expected a whole number"},
      {"UTC0", "1979-12-31T23:59:59", nullptr, "--clock 1979-12-31T23:59:59: DOS's clock holds"},
      {"UTC0", "2108-01-01T00:00:00", "760000000", "DOS's clock holds"},
      {"UTC0", "", "760000000", "--clock : expected a date and time such as 1994-06-01T09:30:00"},
      {"UTC0", "1994-06-01 09:30:00", nullptr, "expected a date and time"},
      {"UTC0", "1994-06-01T09:30", nullptr, "expected a date and time"},
      {"UTC0", "1994-13-01T09:30:00", nullptr, "expected a date and time"},
      {"UTC0", "1994-04-31T09:30:00", nullptr, "expected a date and time"},
      {"UTC0", "1900-02-29T09:30:00", nullptr, "expected a date and time"},
      {"UTC0", "1994-06-01T09:60:00", nullptr, "expected a date and time"},
      {"UTC0", "1994-06-01T09:30:60", nullptr, "expected a date and time"},
      {"UTC0", "+994-06-01T09:30:00", nullptr, "expected a date and time"},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    std::string what = std::string(c.option ? c.option : "-") + " " + (c.epoch ? c.epoch : "-");
    ClockChoice choice = ChooseClock(c.option, c.epoch);
    EXPECT_FALSE(choice.fixed) << what;
    EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << what << ": " << choice.problem;
    EXPECT_EQ(choice.problem.find('\n'), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace kt::platform
