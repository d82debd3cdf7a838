// kt-install in a real terminal shows what the same keys give headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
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

// Whether any SGR sequence sets a foreground or background colour.
bool UsesColour(const std::string& capture) {
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (std::sregex_iterator it(capture.begin(), capture.end(), sgr), end; it != end; ++it) {
    std::stringstream parameters((*it)[1].str());
    for (std::string number; std::getline(parameters, number, ';');) {
      int code = number.empty() ? 0 : std::stoi(number);
      if ((code >= 30 && code <= 38) || (code >= 40 && code <= 48) || (code >= 90 && code <= 107))
        return true;
    }
  }
  return false;
}

// NO_COLOR set and not empty: the PC screen is drawn in the monochrome
// look (no colour at all), its content the same; set but empty it asks
// nothing.
TEST(KtInstallInTerminalColours, NoColorDrawsTheScreenWithoutColour) {
  if (!std::filesystem::exists(KT_INSTALL_BINARY)) GTEST_SKIP() << "kt-install is not built";
  TempDir headlessDir;
  RunResult headless = RunKtInstall({}, "<Enter>", headlessDir.path());
  ASSERT_FALSE(headless.screenText.empty()) << headless.standardError;
  for (const char* noColor : {"1", ""}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + noColor);
    TempDir dir;
    TmuxSession session("cd " + ShellQuote(dir.path().string()) + " && NO_COLOR=" + ShellQuote(noColor) +
                            " TERM=tmux-256color " + ShellQuote(KT_INSTALL_BINARY) +
                            " 2>errors.txt; exec sleep 600",
                        80, 26);
    WaitUntil([&] { return session.Format("#{alternate_on}") == "1"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.SendKeys({"Enter"});
    auto depth = *noColor ? platform::ColourDepth::None : platform::ColourDepth::Sixteen;
    std::string difference;
    EXPECT_TRUE(WaitUntil([&] {
      difference = CompareWithScreen(ParseCapture(session.Capture(true)), headless.screen, depth);
      return difference.empty();
    })) << difference;
    EXPECT_EQ(UsesColour(session.Capture(true)), !*noColor) << session.Capture(true);
  }
}

// Ctrl-C at a prompt is told at once on the status line; the run ends at
// the installer's next output, so the next key the prompt takes ends it.
TEST(KtInstallInTerminalBreak, IsToldAtOnceAndEndsTheRunAtTheNextOutput) {
  if (!std::filesystem::exists(KT_INSTALL_BINARY)) GTEST_SKIP() << "kt-install is not built";
  TempDir dir;
  TmuxSession session("cd " + ShellQuote(dir.path().string()) + " && TERM=tmux-256color " +
                          ShellQuote(KT_INSTALL_BINARY) + " 2>errors.txt; echo $? >status; exec sleep 600",
                      80, 26);
  ASSERT_TRUE(WaitUntil([&] { return session.Capture(false).find("color monitor") != std::string::npos; }));
  session.SendKeys({"C-c"});
  EXPECT_TRUE(WaitUntil([&] {
    return session.Capture(false).find("Break: the run ends at the next output; press a key it asks for") !=
           std::string::npos;
  })) << session.Capture(false);
  EXPECT_FALSE(std::filesystem::exists(dir / "status")) << "the prompt still waits for its key";
  session.SendKeys({"x"});  // not one the prompt takes
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(dir / "status"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] {
    return std::filesystem::exists(dir / "status") && !ReadFile(dir / "status").empty();
  })) << session.Capture(false);
  EXPECT_EQ(ReadFile(dir / "status"), "3\n");
  EXPECT_NE(session.Capture(false).find("Broken off by Ctrl-Break: nothing was copied"), std::string::npos)
      << session.Capture(false);
}

}  // namespace
}  // namespace kt::test
