// --record: an asciicast v2 file that a player can read, holding what the
// screen showed, started at the PC clock's time when it stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

struct Recording {
  std::string header;
  std::vector<std::string> events;  // the lines after the header
};

Recording RecordDemo(const TempDir& dir, const std::string& name) {
  auto result =
      RunKtInstall({"--record", (dir / name).string(), "--demo-dir", (dir / (name + "-pc")).string()},
                   kWholeInstallation, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  Recording recording;
  std::istringstream in(ReadFile(dir / name));
  std::getline(in, recording.header);
  for (std::string line; std::getline(in, line);) recording.events.push_back(line);
  return recording;
}

// The event's time, from a line such as [0.400000, "o", "..."].
double TimeOf(const std::string& event) { return std::stod(event.substr(1)); }

TEST(Recording, IsAsciicastV2OfTheWholeRun) {
  TempDir dir;
  Recording recording = RecordDemo(dir, "run.cast");
  EXPECT_NE(recording.header.find("\"version\": 2"), std::string::npos) << recording.header;
  EXPECT_NE(recording.header.find("\"width\": 80"), std::string::npos);
  EXPECT_NE(recording.header.find("\"height\": 26"), std::string::npos);
  ASSERT_GT(recording.events.size(), 10u);
  double last = -1;
  std::string all;
  for (const auto& event : recording.events) {
    ASSERT_EQ(event.front(), '[') << event;
    ASSERT_EQ(event.back(), ']') << event;
    EXPECT_NE(event.find(", \"o\", \""), std::string::npos) << event;
    EXPECT_GE(TimeOf(event), last) << event;
    last = TimeOf(event);
    all += event;
  }
  // Frames after the first hold only the cells that changed: look for words.
  for (const char* seen :
       {"monitor", "DISTRIBUTION", "KESTALY3.EXE", "SUCCESSFULLY", "Installed: C:\\\\KT is "})
    EXPECT_NE(all.find(seen), std::string::npos) << seen;
}

TEST(Recording, StartsAtAStandingClock) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "760000000", 1);
  Recording recording = RecordDemo(dir, "run.cast");
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_NE(recording.header.find("\"timestamp\": 760000000,"), std::string::npos) << recording.header;
}

}  // namespace
}  // namespace kt::test
