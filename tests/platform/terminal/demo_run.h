// The demo screen of terminal_demo.cpp running in a tmux pane, and what it
// leaves behind: its log, its exit status, the terminal's modes afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/pane_capture.h"
#include "platform/terminal/tmux_session.h"
#include "support/test_support.h"

namespace kt::test {

struct DemoSetup {
  std::string term = "tmux-256color";
  int width = 80;
  int height = 26;
  std::string beforeRun;  // shell words run first, e.g. "unset TERM;"
  std::string redirect;   // e.g. "</dev/null"
};

class DemoRun {
 public:
  explicit DemoRun(const DemoSetup& setup = {});

  // Waits until the demo has presented its first screen; false if it never did.
  bool WaitReady();
  // Waits until the demo has ended and the shell after it has looked at the terminal.
  bool WaitEnded();
  int Pid() const;
  int ExitStatus() const;      // as the shell's $?
  std::string Stty() const;    // stty -a after the run
  std::string Errors() const;  // its standard error
  std::vector<std::string> Log() const;
  ScreenFile PresentedScreen() const;
  PaneRows Pane() const { return ParseCapture(session_->Capture(true)); }
  // Waits until rows 1-25 of the pane show the demo's screen file; fails
  // with the last differences when they never do.
  testing::AssertionResult ShowsScreen(platform::ColourDepth depth);
  // Waits until the log has count lines.
  bool WaitLog(size_t count);
  const TmuxSession& session() const { return *session_; }

 private:
  TempDir dir_;
  std::unique_ptr<TmuxSession> session_;
};

}  // namespace kt::test
