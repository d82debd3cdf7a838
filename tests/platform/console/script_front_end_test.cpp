// The script front end: events in order at each read, snaps, exhaustion,
// and a script typing on a real console.
#include "platform/console/script_front_end.h"

#include <gtest/gtest.h>

#include "platform/console/pc_console.h"
#include "platform/run_end.h"
#include "support/test_support.h"

namespace kt::platform {
namespace {

class FakeMedia : public MediaControl {
 public:
  bool InsertDisk(char drive, int disk) override {
    log += "disk " + std::string(1, drive) + std::to_string(disk) + ";";
    return drive == 'A' && disk <= 3;
  }
  bool OpenDoor(char drive) override {
    log += "eject " + std::string(1, drive) + ";";
    return drive == 'A';
  }
  bool NextDisk(char) override { return true; }
  std::string MediaStatus() const override { return ""; }
  std::string log;
};

Screen ScreenShowing(char code) {
  Screen screen;
  screen.At(1, 1).code = static_cast<std::uint8_t>(code);
  return screen;
}

bool EndsForKeysUsedUp(ScriptFrontEnd& frontEnd) {
  try {
    frontEnd.Poll();
  } catch (const RunEnded& ended) {
    return ended.why == RunEnd::KeysUsedUp;
  }
  return false;
}

TEST(ScriptFrontEndTest, CarriesOutEventsAtEachReadThenGivesOneKey) {
  test::TempDir snaps;
  FakeMedia media;
  ScriptFrontEnd frontEnd(ParseKeyScript("<Disk A:2>a<Eject A:><Snap one>b<CtrlBreak>c<Snap two>"), &media,
                          snaps.path());
  frontEnd.Present(ScreenShowing('1'));
  KeyInput first = frontEnd.Poll();
  EXPECT_EQ(first.kind, KeyInput::Kind::Key);
  EXPECT_EQ(first.text, "a");
  EXPECT_EQ(media.log, "disk A2;") << "the eject waits for the next read";
  EXPECT_FALSE(std::filesystem::exists(snaps / "one.txt"));

  frontEnd.Present(ScreenShowing('2'));
  EXPECT_EQ(frontEnd.Poll().text, "b");
  EXPECT_EQ(media.log, "disk A2;eject A;");
  EXPECT_EQ(test::ReadFile(snaps / "one.txt"), ScreenShowing('2').ToScreenFile());

  EXPECT_EQ(frontEnd.Poll().kind, KeyInput::Kind::CtrlBreak);
  EXPECT_EQ(frontEnd.Poll().text, "c");
  frontEnd.Present(ScreenShowing('3'));
  EXPECT_TRUE(EndsForKeysUsedUp(frontEnd));
  EXPECT_EQ(test::ReadFile(snaps / "two.txt"), ScreenShowing('3').ToScreenFile())
      << "trailing events still happen";
  EXPECT_TRUE(EndsForKeysUsedUp(frontEnd));
}

TEST(ScriptFrontEndTest, EmptyScriptEndsAtTheFirstRead) {
  ScriptFrontEnd frontEnd(KeyScript{}, nullptr, {});
  EXPECT_TRUE(EndsForKeysUsedUp(frontEnd));
}

TEST(ScriptFrontEndTest, RefusesDiskEventsTheMachineCannotDo) {
  struct Case {
    const char* script;
    bool withMedia;
  };
  for (Case c : {Case{"<Disk A:4>x", true}, Case{"<Eject C:>x", true}, Case{"\n<Disk A:1>x", false}}) {
    FakeMedia media;
    ScriptFrontEnd frontEnd(ParseKeyScript(c.script), c.withMedia ? &media : nullptr, {});
    try {
      frontEnd.Poll();
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("key script line"), std::string::npos) << error.what();
    }
  }
}

TEST(ScriptFrontEndTest, ObserverSeesEachPresentedScreen) {
  ScriptFrontEnd frontEnd(KeyScript{}, nullptr, {});
  std::string seen;
  frontEnd.onPresent = [&](const Screen& screen) { seen.push_back(static_cast<char>(screen.At(1, 1).code)); };
  frontEnd.Present(ScreenShowing('x'));
  frontEnd.Present(ScreenShowing('y'));
  EXPECT_EQ(seen, "xy");
}

TEST(ScriptFrontEndTest, TypesALineAndABreakIntoTheConsole) {
  ScriptFrontEnd frontEnd(ParseKeyScript("m<Backspace>kt<Enter><CtrlBreak>Y"), nullptr, {});
  PcConsole console(frontEnd);
  EXPECT_EQ(console.ReadLine(""), "kt");
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(console.PollKey(), "Y");
  EXPECT_THROW(console.PrintText("x"), RunEnded);
}

}  // namespace
}  // namespace kt::platform
