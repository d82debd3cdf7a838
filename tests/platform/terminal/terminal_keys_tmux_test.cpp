// Keys typed into a real terminal arrive as the PC gives them, and the
// hotkeys reach the floppy drive, with and without the terminal describing
// Ctrl-F3 and Ctrl-F4.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "platform/terminal/demo_run.h"

namespace kt::test {
namespace {

struct Typed {
  std::vector<std::string> keys;  // tmux key names
  const char* logged;             // "" when the key must give nothing
};

const Typed kTyped[] = {
    {{"F1"}, "key 0 59"},
    {{"F10"}, "key 0 68"},
    {{"F11"}, "key 0 133"},
    {{"F12"}, "key 0 134"},
    {{"Up"}, "key 0 72"},
    {{"Down"}, "key 0 80"},
    {{"Left"}, "key 0 75"},
    {{"Right"}, "key 0 77"},
    {{"Home"}, "key 0 71"},
    {{"End"}, "key 0 79"},
    {{"PPage"}, "key 0 73"},
    {{"NPage"}, "key 0 81"},
    {{"IC"}, "key 0 82"},
    {{"DC"}, "key 0 83"},
    {{"Enter"}, "key 13"},
    {{"Escape"}, "key 27"},
    {{"BSpace"}, "key 8"},
    {{"Tab"}, "key 9"},
    {{"C-a"}, "key 1"},
    {{"C-s"}, "key 19"},
    {{"C-z"}, "key 26"},
    {{"a"}, "key 97"},
    {{"Z"}, "key 90"},
    {{"é"}, "key 130"},
    {{"€"}, ""},
    {{"M-n"}, "key 0 49"},
    {{"C-F4"}, "next A"},
    {{"C-F3"}, "open A"},
    {{"C-]", "d"}, "next A"},
    {{"C-]", "o"}, "open A"},
    {{"C-]", "C-]"}, "key 29"},
    {{"C-]", "a"}, ""},
    {{"C-c"}, "break"},
};

class KeysInTerminal : public testing::TestWithParam<const char*> {};

TEST_P(KeysInTerminal, ArriveAsThePcGivesThem) {
  DemoSetup setup;
  setup.term = GetParam();
  DemoRun demo(setup);
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  std::vector<std::string> expected;
  for (const Typed& typed : kTyped) {
    // One at a time, so that an Esc is never read together with what follows.
    for (const std::string& key : typed.keys) demo.session().SendKeys({key});
    if (*typed.logged) expected.push_back(typed.logged);
    demo.WaitLog(expected.size());
  }
  ASSERT_TRUE(demo.WaitEnded());
  EXPECT_EQ(demo.Log(), expected);
  EXPECT_EQ(demo.ExitStatus(), 3) << demo.Errors();
}

// tmux-256color describes Ctrl-F3 and Ctrl-F4, screen does not.
INSTANTIATE_TEST_SUITE_P(Terminals, KeysInTerminal, testing::Values("tmux-256color", "screen"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param) == "screen" ? "screen" : "tmux";
                         });

// User and system time of a process, in clock ticks.
long CpuTicks(int pid) {
  std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  long ticks = 0;
  for (int k = 1; k <= 15 && stat >> field; ++k)
    if (k >= 14) ticks += std::stol(field);
  return ticks;
}

TEST(TerminalFrontEnd, WaitsForKeysWithoutSpinning) {
  DemoRun demo;
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  long before = CpuTicks(demo.Pid());
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double share = static_cast<double>(CpuTicks(demo.Pid()) - before) /
                 static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  // A polling loop that spins takes a whole core; the idle figure itself is
  // bench/run's to measure, not a test's.
  EXPECT_LT(share, 0.25);
  // And a key still gets through while it waits.
  demo.session().SendKeys({"a"});
  ASSERT_TRUE(demo.WaitLog(1));
}

}  // namespace
}  // namespace kt::test
