// kt-install in a real terminal shows what the same keys give headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/terminal/pane_capture.h"
#include "platform/terminal/tmux_session.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

struct Typing {
  const char* name;
  const char* script;             // for --keys
  std::vector<std::string> keys;  // the same for tmux
};

class KtInstallInTerminal : public testing::TestWithParam<Typing> {};

TEST_P(KtInstallInTerminal, ShowsTheHeadlessScreen) {
  if (!std::filesystem::exists(KT_INSTALL_BINARY)) GTEST_SKIP() << "kt-install is not built";
  TempDir headlessDir;
  RunResult headless = RunKtInstall({}, GetParam().script, headlessDir.path());
  if (headless.screenText.empty())
    GTEST_SKIP() << "kt-install gives no screen yet: " << headless.standardError;

  TempDir dir;
  TmuxSession session("cd " + ShellQuote(dir.path().string()) + " && TERM=tmux-256color " +
                          ShellQuote(KT_INSTALL_BINARY) + " 2>errors.txt; exec sleep 600",
                      80, 26);
  std::string difference;
  auto matches = [&] {
    difference = CompareWithScreen(ParseCapture(session.Capture(true)), headless.screen,
                                   platform::ColourDepth::Sixteen);
    return difference.empty();
  };
  WaitUntil([&] { return session.Format("#{alternate_on}") == "1"; });
  // Paced, so that no key is typed ahead of the wait that takes it.
  for (const std::string& key : GetParam().keys) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.SendKeys({key});
  }
  EXPECT_TRUE(WaitUntil(matches)) << difference << ReadFile(dir / "errors.txt");
  EXPECT_EQ(session.Format("#{cursor_y} #{cursor_x}"), std::to_string(headless.screen.cursorRow - 1) + " " +
                                                           std::to_string(headless.screen.cursorColumn - 1));
}

INSTANTIATE_TEST_SUITE_P(Keys, KtInstallInTerminal,
                         testing::Values(Typing{"Start", "", {}},
                                         Typing{"ColourAnswer", "<Enter>", {"Enter"}},
                                         Typing{"ContinueAnswer", "<Enter> Y", {"Enter", "Y"}}),
                         [](const testing::TestParamInfo<Typing>& param) { return param.param.name; });

}  // namespace
}  // namespace kt::test
