// Running the demo screen in tmux.
#include "platform/terminal/demo_run.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace kt::test {
namespace {

// Runs this same executable again in a tmux pane, with KT_TERMINAL_DEMO naming a temporary
// directory, and learns what happened from the files left there. The files appear in stages, so
// WaitReady must succeed before Pid is read, and WaitEnded before ExitStatus or Stty.
std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace

DemoRun::DemoRun(const DemoSetup& setup) {
  std::string dir = ShellQuote(dir_.path().string());
  // The status is written under another name and renamed only after stty has finished, so once
  // status exists both files are complete. The final sleep keeps the pane open for capture.
  std::string command = "cd " + dir + " || exit; ulimit -c 0; export KT_TERMINAL_DEMO=" + dir +
                        " TERM=" + setup.term + "; " + setup.beforeRun + " " + ShellQuote(SelfPath()) + " " +
                        setup.redirect + " 2>errors.txt; echo $? >status.tmp; stty -a >stty.txt 2>&1; " +
                        "mv status.tmp status; exec sleep 600";
  session_ = std::make_unique<TmuxSession>(command, setup.width, setup.height);
}

bool DemoRun::WaitReady() {
  auto ready = dir_ / "ready";
  // An empty file does not count yet, since Pid needs the number in it.
  return WaitUntil([&] { return !ReadFile(ready).empty(); });
}

bool DemoRun::WaitEnded() {
  auto status = dir_ / "status";
  return WaitUntil([&] { return std::filesystem::exists(status); });
}

int DemoRun::Pid() const { return std::stoi(ReadFile(dir_ / "ready")); }
// stoi throws when the file holds no number.
int DemoRun::ExitStatus() const { return std::stoi(ReadFile(dir_ / "status")); }
std::string DemoRun::Stty() const { return ReadFile(dir_ / "stty.txt"); }
std::string DemoRun::Errors() const { return ReadFile(dir_ / "errors.txt"); }
ScreenFile DemoRun::PresentedScreen() const { return ParseScreenFile(ReadFile(dir_ / "screen.txt")); }

std::vector<std::string> DemoRun::Log() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_ / "log.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool DemoRun::WaitLog(size_t count) {
  return WaitUntil([&] { return Log().size() >= count; });
}

testing::AssertionResult DemoRun::ShowsScreen(platform::ColourDepth depth) {
  std::string difference;
  bool same = WaitUntil([&] {
    // Pane and screen file are both read anew on each try, so a failure reports the latest
    // difference.
    difference = CompareWithScreen(Pane(), PresentedScreen(), depth);
    return difference.empty();
  });
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

}  // namespace kt::test
