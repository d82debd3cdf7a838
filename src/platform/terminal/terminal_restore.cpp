// Restoring the terminal from signal handlers and at exit, with
// async-signal-safe calls only.
#include "platform/terminal/terminal_restore.h"

#include <curses.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/console/output_file.h"
#include "platform/exit_cleanup.h"

namespace kt::platform::terminal_restore {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

struct sigaction previousActions[std::size(kSignals)];
int inputFd = -1;
int outputFd = -1;
termios savedModes{};
char resetSequence[256] = {};
size_t resetLength = 0;
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void Append(const char* capability, const char* fallback) {
  char* value = tigetstr(capability);
  const char* text = value == nullptr || value == reinterpret_cast<char*>(-1) ? fallback : value;
  size_t length = std::strlen(text);
  if (resetLength + length >= sizeof resetSequence) return;
  std::memcpy(resetSequence + resetLength, text, length);
  resetLength += length;
}

extern "C" void OnSignal(int signal) {
  RestoreNow();
  RunExitCleanup();
  RemoveUnfinishedOutputFiles();
  // SA_RESETHAND put the default action back; it acts when we return.
  raise(signal);
}

void AtExit() { RestoreNow(); }

}  // namespace

void Save(int input, int output) {
  inputFd = input;
  outputFd = output;
  tcgetattr(input, &savedModes);
  resetLength = 0;
  Append("sgr0", "\x1b[m");
  Append("cnorm", "\x1b[?25h");
  Append("rmkx", "");
  Append("rmcup", "\x1b[?1049l");
}

void Arm() {
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(AtExit) == 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], &action, &previousActions[k]);
  armed = true;
}

void Disarm() {
  armed = false;
  for (size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], &previousActions[k], nullptr);
}

void RestoreNow() {
  if (!armed.exchange(false)) return;
  ssize_t written = write(outputFd, resetSequence, resetLength);
  (void)written;
  tcsetattr(inputFd, TCSAFLUSH, &savedModes);
}

}  // namespace kt::platform::terminal_restore
