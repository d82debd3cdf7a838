// kt-install in a terminal of the test's own (a pty): asleep at a prompt,
// and ending when the terminal is closed although no SIGHUP reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/test_support.h"

namespace kt::test {
namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A shell as the pty's session leader, ignoring SIGHUP, runs kt-install on
// the demo PC: the kernel's hang-up signal goes to the shell alone.
class PtyRun {
 public:
  PtyRun() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    winsize size{26, 80, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    std::string slave = ptsname(master_);
    std::string command = "trap '' HUP; " + ShellQuote(KT_INSTALL_BINARY) + " --demo-dir " +
                          ShellQuote((dir_ / "pc").string()) + " 2>" +
                          ShellQuote((dir_ / "errors").string()) + "; echo $? >" +
                          ShellQuote((dir_ / "status").string()) + "; while :; do sleep 1; done";
    shell_ = fork();
    if (shell_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);  // the controlling terminal
      if (fd < 0) _exit(127);
      for (int k = 0; k < 3; ++k) dup2(fd, k);
      close(master_);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (master_ >= 0) close(master_);
    kill(-shell_, SIGKILL);
    kill(shell_, SIGKILL);
    if (int pid = Program(); pid > 0) kill(pid, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }

  // Reads what the program draws until text came.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      shown_.append(buffer, static_cast<std::size_t>(got));
      if (shown_.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // kt-install's process id: the shell's child.
  int Program() const {
    std::ifstream children("/proc/" + std::to_string(shell_) + "/task/" + std::to_string(shell_) +
                           "/children");
    int pid = 0;
    children >> pid;
    return pid;
  }
  void CloseTerminal() {
    close(master_);
    master_ = -1;
  }
  std::string Status() const { return ReadFile(dir_ / "status"); }
  std::string Errors() const { return ReadFile(dir_ / "errors"); }

 private:
  TempDir dir_;
  int master_ = -1;
  pid_t shell_ = -1;
  std::string shown_;
};

long VoluntarySwitches(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

TEST(TerminalPty, SleepsAtAPrompt) {
  PtyRun run;
  ASSERT_TRUE(run.WaitFor("color monitor")) << run.Errors();
  int pid = run.Program();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long before = VoluntarySwitches(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  long after = VoluntarySwitches(pid);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 3) << "wake-ups in 2.5 s at the colour question";
}

TEST(TerminalPty, EndsWhenTheTerminalIsClosedWithoutASighup) {
  PtyRun run;
  ASSERT_TRUE(run.WaitFor("color monitor")) << run.Errors();
  ASSERT_GT(run.Program(), 0);
  run.CloseTerminal();
  EXPECT_TRUE(WaitUntil([&] { return !run.Status().empty(); }, std::chrono::seconds(5)))
      << "still running after the terminal went away";
  EXPECT_EQ(run.Status(), "129\n");
  EXPECT_NE(run.Errors().find("the terminal went away"), std::string::npos) << run.Errors();
}

}  // namespace
}  // namespace kt::test
