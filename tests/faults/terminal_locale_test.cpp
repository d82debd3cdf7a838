// A locale that is not UTF-8: the frame's double-line box still shows as
// box characters in a real terminal, not as bytes of another code page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/test_support.h"

namespace kt::test {
namespace {

// Output of a shell command.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// A tmux server of its own, 80x26, running kt-install on the demo PC.
class LocaleTerminal {
 public:
  explicit LocaleTerminal(const std::string& locale)
      : tmux_("tmux -L kt-faults-" + std::to_string(getpid()) + "-" + std::to_string(++sessions_) + " ") {
    Shell(tmux_ + "new-session -d -x 80 -y 26 \"cd '" + dir_.path().string() + "' && env LANG=" + locale +
          " LC_ALL=" + locale + " TERM=tmux-256color '" + KT_INSTALL_BINARY + "' 2>errors.txt; sleep 600\"");
  }
  ~LocaleTerminal() { Shell(tmux_ + "kill-server 2>/dev/null"); }
  void Keys(const std::string& keys) { Shell(tmux_ + "send-keys " + keys); }
  std::string Row(int row) {
    // With escapes, so that the terminal's line drawing shows as itself
    // (shift out, the line letters, shift in).
    std::string pane = Shell(tmux_ + "capture-pane -p -e");
    std::size_t start = 0;
    for (int k = 1; k < row && start != std::string::npos; ++k) start = pane.find('\n', start) + 1;
    return pane.substr(start, pane.find('\n', start) - start);
  }
  // Waits until row holds text.
  bool WaitFor(int row, const std::string& text) {
    for (int k = 0; k < 400; ++k) {
      if (Row(row).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Errors() const { return ReadFile(dir_ / "errors.txt"); }

 private:
  TempDir dir_;
  std::string tmux_;
  // A server of its own each time: the last one may still be going away.
  static inline int sessions_ = 0;
};

TEST(TerminalLocale, BoxCharactersShowUnderANonUtf8Locale) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "no tmux";
  for (const char* locale : {"C", "POSIX", "xx_NO.ISO-8859-1"}) {
    SCOPED_TRACE(locale);
    LocaleTerminal terminal(locale);
    ASSERT_TRUE(terminal.WaitFor(12, "Are you using a color monitor")) << terminal.Errors();
    // Colour scheme, continue, then an upgrade: every framed screen has the warning box.
    terminal.Keys("Enter");
    ASSERT_TRUE(terminal.WaitFor(17, "Continue with the installation"));
    terminal.Keys("Enter");
    ASSERT_TRUE(terminal.WaitFor(19, "Are you UPGRADING from an EARLIER version")) << terminal.Row(19);
    terminal.Keys("Y");
    ASSERT_TRUE(terminal.WaitFor(3, "****  WARNING  ****")) << terminal.Row(3);
    // The locale is not UTF-8, so the frame comes through the terminal's own
    // line drawing, which has single lines only.
    EXPECT_NE(terminal.Row(2).find("\x0elqqq"), std::string::npos) << terminal.Row(2);
    EXPECT_NE(terminal.Row(2).find("qqqk\x0f"), std::string::npos) << terminal.Row(2);
    EXPECT_NE(
        terminal.Row(3).find("\x0ex\x0f                  ****  WARNING  ****                  \x0ex\x0f"),
        std::string::npos)
        << terminal.Row(3);
    EXPECT_NE(terminal.Row(7).find("\x0emqqq"), std::string::npos) << terminal.Row(7);
    // Nothing the terminal's character set cannot hold was written.
    for (int row = 1; row <= 25; ++row)
      for (unsigned char c : terminal.Row(row)) EXPECT_LT(c, 0x80) << "row " << row;
  }
}

}  // namespace
}  // namespace kt::test
