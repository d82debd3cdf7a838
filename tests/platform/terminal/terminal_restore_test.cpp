// The terminal is given back on every way out: killed by a signal, or
// refused before curses starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <sstream>

#include "platform/terminal/demo_run.h"

namespace kt::test {
namespace {

// The pane after the run: cooked modes, the normal screen, a visible cursor.
testing::AssertionResult Restored(const DemoRun& demo) {
  std::string stty = demo.Stty();
  // Whole words are compared, because stty writes a mode that is off with a minus in front: a
  // search for "echo" in the text would also find "-echo".
  std::set<std::string> words;
  std::istringstream in(stty);
  for (std::string word; in >> word;) words.insert(word);
  for (const char* mode : {"isig", "icanon", "echo", "icrnl", "opost"})
    if (!words.count(mode)) return testing::AssertionFailure() << "no " << mode << " in " << stty;
  // tmux keeps these flags itself, so they tell the pane's state whatever TERM the run was given.
  std::string screen = demo.session().Format("#{alternate_on} #{cursor_flag}");
  if (screen != "0 1") return testing::AssertionFailure() << "alternate screen, cursor: " << screen;
  return testing::AssertionSuccess();
}

class KilledBy : public testing::TestWithParam<int> {};

TEST_P(KilledBy, RestoresTheTerminalAndDiesOfTheSignal) {
  DemoRun demo;
  // The demo writes its ready file after the first Present, so the signal strikes while the front
  // end holds the terminal, and the process id is there to read.
  ASSERT_TRUE(demo.WaitReady()) << demo.Errors();
  ASSERT_EQ(kill(demo.Pid(), GetParam()), 0);
  ASSERT_TRUE(demo.WaitEnded());
  // A shell reports a child killed by signal n as 128 + n, so SIGTERM, 15, gives 143.
  EXPECT_EQ(demo.ExitStatus(), 128 + GetParam());
  EXPECT_TRUE(Restored(demo));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledBy,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int>& param) {
                           // Gives the name without its prefix, "TERM" for SIGTERM, which is fit
                           // for a test name; it is a glibc extension.
                           return std::string(sigabbrev_np(param.param));
                         });

struct Refusal {
  const char* name;
  DemoSetup setup;
  const char* message;
};

TEST(TerminalFrontEnd, RefusesWhatCannotShowTheScreen) {
  auto setup = [](const char* term, const char* beforeRun, const char* redirect) {
    DemoSetup s;
    s.term = term;
    s.beforeRun = beforeRun;
    s.redirect = redirect;
    return s;
  };
  const Refusal refusals[] = {
      {"no terminal", setup("tmux-256color", "", "</dev/null"), "standard input is not a terminal"},
      {"no TERM", setup("tmux-256color", "unset TERM;", ""), "TERM is not set"},
      {"dumb", setup("dumb", "", ""), "TERM is \"dumb\": that terminal cannot show the screen"},
      {"unknown", setup("kt-no-such-terminal", "", ""), "\"kt-no-such-terminal\", a terminal type not known"},
  };
  for (const Refusal& refusal : refusals) {
    // There is no WaitReady here: a refused run never presents a screen, so the test waits for its
    // end.
    DemoRun demo(refusal.setup);
    ASSERT_TRUE(demo.WaitEnded()) << refusal.name;
    // 1 is what the demo returns after catching the front end's exception; a break would give 3.
    EXPECT_EQ(demo.ExitStatus(), 1) << refusal.name;
    // Searched for rather than compared, since the demo puts "demo: " before the message.
    EXPECT_NE(demo.Errors().find(refusal.message), std::string::npos)
        << refusal.name << ": " << demo.Errors();
    EXPECT_TRUE(Restored(demo)) << refusal.name;
  }
}

}  // namespace
}  // namespace kt::test
