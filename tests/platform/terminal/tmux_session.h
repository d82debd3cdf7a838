// A program running in a real terminal: a detached tmux session on a server
// of its own, typed on with send-keys and read with capture-pane.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kt::test {

class TmuxSession {
 public:
  // Runs command (a shell command line) in a width x height pane.
  TmuxSession(const std::string& command, int width, int height);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Each argument a tmux key name ("F1", "C-c", "Escape") or text.
  void SendKeys(const std::vector<std::string>& keys) const;
  // The visible pane, one line per row; with SGR sequences when escapes.
  std::string Capture(bool escapes) const;
  // A tmux format expanded for the pane, e.g. "#{cursor_x}".
  std::string Format(const std::string& format) const;
  void Resize(int width, int height) const;

 private:
  std::string Tmux(std::vector<std::string> arguments) const;
  TempDir socketDir_;  // the server's socket, gone with the session
};

// Polls condition every 20 ms until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Single-quoted for sh.
std::string ShellQuote(const std::string& text);

}  // namespace kt::test
