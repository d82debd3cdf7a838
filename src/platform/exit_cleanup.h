// What must be undone when a signal ends the program: the DOS side removes
// its files being written. The function set here is async-signal-safe, so
// signal handlers may call RunExitCleanup before the program dies.
#pragma once

#include <atomic>

namespace kt::platform {

using ExitCleanup = void (*)();

inline std::atomic<ExitCleanup>& ExitCleanupSlot() {
  static std::atomic<ExitCleanup> slot{nullptr};
  return slot;
}

inline void SetExitCleanup(ExitCleanup cleanup) { ExitCleanupSlot().store(cleanup); }

// Safe in a signal handler.
inline void RunExitCleanup() {
  if (ExitCleanup cleanup = ExitCleanupSlot().load()) cleanup();
}

}  // namespace kt::platform
