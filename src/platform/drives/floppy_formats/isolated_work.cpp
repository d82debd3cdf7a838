// Work in a child process; see isolated_work.h.
#include "platform/drives/floppy_formats/isolated_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/drives/host/unique_fd.h"

namespace kt::platform {
namespace {

// The monotonic clock does not jump when the wall clock is set, so a deadline built on it holds.
std::int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// The child keeps none of the program's handlers (which would remove the
// files the program is writing) and cannot reach the terminal.
void BecomeWorker() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &plain, nullptr);
  // The blocked set is inherited across fork. It is emptied only after the handlers are reset, so
  // a signal let through here meets the default action, not the program's handler.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setsid();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
}

// Never returns: the child holds a copy of the caller's stack, and an exception or return would
// run the caller's code a second time. A throw or a failed write becomes status 1, which
// RunIsolated reports as a failure.
[[noreturn]] void Work(const std::function<std::vector<std::uint8_t>()>& work, int out) {
  BecomeWorker();
  std::vector<std::uint8_t> result;
  try {
    result = work();
  } catch (...) {
    _exit(1);
  }
  std::size_t done = 0;
  // A pipe may take only part of a large result, so the rest is sent from where the last write
  // stopped.
  while (done < result.size()) {
    ssize_t put = write(out, result.data() + done, result.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) _exit(1);
    done += static_cast<std::size_t>(put);
  }
  // No exit handlers: they belong to the parent.
  _exit(0);
}

}  // namespace

// Reads the pipe to its end before waiting for the child: waiting first would hang on a result
// larger than the pipe holds, with the child stuck in write. On failure output may keep a partial
// result.
bool RunIsolated(const std::function<std::vector<std::uint8_t>()>& work, int timeoutMilliseconds,
                 std::vector<std::uint8_t>& output, std::string& problem) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    problem = std::string("no pipe for its decoder (") + std::strerror(errno) + ")";
    return false;
  }
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  pid_t child = fork();
  if (child < 0) {
    problem = std::string("no process for its decoder (") + std::strerror(errno) + ")";
    return false;
  }
  if (child == 0) {
    readEnd.Reset();
    Work(work, writeEnd.get());
  }
  // While the parent held a write end open, read would never report the end of the stream.
  writeEnd.Reset();

  output.clear();
  bool late = false;
  // Fixed once, so neither interrupted calls nor a slow trickle of bytes extends it.
  const std::int64_t deadline = NowMilliseconds() + timeoutMilliseconds;
  std::uint8_t chunk[65536];
  for (;;) {
    std::int64_t left = deadline - NowMilliseconds();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd ready{readEnd.get(), POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;  // the deadline is checked above
    ssize_t got = read(readEnd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child has ended (or failed)
    output.insert(output.end(), chunk, chunk + got);
  }
  // Killed before the wait, which would otherwise last as long as the work does.
  if (late) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the signal, or the parent's own SIGKILL would be reported as the decoder failing
  // with signal 9.
  if (late) {
    problem = "its decoder took too long";
    return false;
  }
  if (WIFSIGNALED(status)) {
    problem = "its decoder failed (signal " + std::to_string(WTERMSIG(status)) + ")";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem = "its decoder failed";
    return false;
  }
  return true;
}

}  // namespace kt::platform
