// The whole demo installation typed into a real terminal (a tmux pane of
// 80x26), the disks changed with the front end's Ctrl-F4.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// A tmux server of its own (private socket, no configuration) running one pane.
class Pane {
 public:
  Pane(const fs::path& workDir, const std::string& command)
      : tmux_("tmux -u -L kt-demo-" + std::to_string(getpid()) + " -f /dev/null ") {
    started_ =
        RunShell(tmux_ + "new-session -d -x 80 -y 26 -c " + Quote(workDir.string()) + " " + Quote(command))
            .status == 0;
  }
  ~Pane() { RunShell(tmux_ + "kill-server", 10); }

  bool started() const { return started_; }
  std::string Capture() const { return RunShell(tmux_ + "capture-pane -p", 10).output; }
  void Send(const std::string& key) const { RunShell(tmux_ + "send-keys " + key, 10); }

  // Waits until the pane shows text; false after 20 seconds.
  bool WaitFor(const std::string& text) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Capture().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  std::string tmux_;
  bool started_ = false;
};

bool WaitForFile(const fs::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(file) || ReadFile(file).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(DemoTerminal, InstallsWithTheDiskHotkey) {
  if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Pane pane(dir.path(), "LC_ALL=C.UTF-8 " + Quote(KT_INSTALL_BINARY) + "; echo $? > status");
  ASSERT_TRUE(pane.started());

  // What the pane must show before each key is typed.
  struct Step {
    const char* shows;
    const char* key;
  };
  const Step steps[] = {
      {"Are you using a color monitor", "Enter"},
      {"Continue with the installation of KT", "Enter"},
      {"Are you UPGRADING from an EARLIER version", "Enter"},
      {"Which drive contains the DISTRIBUTION disk", "Enter"},
      {"On which HARD DISK DRIVE", "C"},
      {"Enter a name for the sub-directory", "Enter"},
      {"Are the above selections CORRECT", "Enter"},
      {"PUT DISTRIBUTION DISK # 2", "C-F4"},
      {"A: disk 2/3", "Enter"},
      {"PUT DISTRIBUTION DISK # 3", "C-F4"},
      {"A: disk 3/3", "Enter"},
      {"Transfer AND expand the instruction manuals", "Enter"},
      {"END OF INSTALL", "Enter"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(pane.WaitFor(step.shows)) << "never showed \"" << step.shows << "\":\n" << pane.Capture();
    pane.Send(step.key);
  }
  ASSERT_TRUE(WaitForFile(dir / "status")) << pane.Capture();
  EXPECT_EQ(ReadFile(dir / "status"), "0\n");
  ExpectDemoInstalled(dir / "kt-pc/C");
}

}  // namespace
}  // namespace kt::test
