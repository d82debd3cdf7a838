// Driving tmux from tests.
#include "platform/terminal/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kt::test {
namespace {

// Runs argv, returns its standard output; throws when it fails.
std::string Run(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    unsetenv("TMUX");
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& word : argv) line += word + " ";
    throw std::runtime_error("failed: " + line);
  }
  return out;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, int width, int height) {
  Tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(width), "-y", std::to_string(height), command});
}

TmuxSession::~TmuxSession() {
  try {
    Tmux({"kill-server"});
  } catch (const std::exception&) {
    // Already gone.
  }
}

std::string TmuxSession::Tmux(std::vector<std::string> arguments) const {
  std::vector<std::string> argv = {"tmux", "-u", "-S", (socketDir_ / "socket").string(), "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "t"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

std::string TmuxSession::Capture(bool escapes) const {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-N", "-t", "t"};
  if (escapes) arguments.push_back("-e");
  return Tmux(arguments);
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", "-t", "t", format});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void TmuxSession::Resize(int width, int height) const {
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(width), "-y", std::to_string(height)});
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kt::test
