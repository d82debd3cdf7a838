// Handler 1250 on each kind of failed probe: which flag tells the stage.
#include <gtest/gtest.h>

#include "core/units.h"
#include "installer/fake_pc.h"

namespace kt::test {
namespace {

TEST(ProbeFailureHandler, EveryFailureLeavesAFlagThatTheStageActsOn) {
  struct Case {
    int code;
    const char* fileFound;
    const char* driveReady;
  };
  const Case cases[] = {
      {53, "F", "T"},  // no such file
      {71, "T", "F"},  // door open
      // A damaged or unreadable disk is reported like a missing file, so it
      // is asked for again rather than copied from.
      {72, "F", "T"},
      {57, "F", "T"},
      {5, "F", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakeConsole console;
    FakeDos dos;
    core::Installer in(console, dos);
    in.state.fileFoundFlag = "T";
    in.state.driveReadyFlag = "T";
    in.state.errorCode = static_cast<std::int16_t>(c.code);
    core::Handler1250ProbeFailure(in);
    EXPECT_EQ(in.state.fileFoundFlag, c.fileFound);
    EXPECT_EQ(in.state.driveReadyFlag, c.driveReady);
  }
}

}  // namespace
}  // namespace kt::test
