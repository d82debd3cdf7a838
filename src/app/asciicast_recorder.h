// Records the PC's screen as an asciicast v2 file (what asciinema plays):
// a header line, then one output event per changed screen.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/console/output_file.h"
#include "platform/console/screen.h"

namespace kt::app {

// The screen as ANSI output: every cell when previous is empty, otherwise
// only the cells that changed; SGR colours in the PC's palette.
std::string RenderAnsi(const platform::Screen* previous, const platform::Screen& current);

class AsciicastRecorder {
 public:
  // Headless runs have no real time between screens: each frame is then
  // given a fixed step so the recording plays at a readable pace.
  enum class Clock { Real, Steps };
  // ok() tells whether the file could be made and its header written.
  AsciicastRecorder(const std::string& path, Clock clock);
  bool ok() const { return out_.ok(); }
  // Why the recording is not whole, e.g. "cannot write it: No space left
  // on device"; the first failure stops the recording.
  const std::string& error() const { return out_.error(); }
  void Record(const platform::Screen& screen);
  // Closes the file; false when any of the recording was not written.
  bool Finish(const std::string& closingText);

 private:
  double Now();
  void Event(double time, const std::string& data);

  platform::OutputFile out_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  double stepTime_ = 0;
  std::optional<platform::Screen> last_;
};

}  // namespace kt::app
