// Puts the terminal back as it was found on every way out of the run: a
// normal end, exit(), a termination signal or a crash.
#pragma once

namespace kt::platform::terminal_restore {

// Saves the input terminal's modes before curses changes them, and the sequences that undo
// what curses sets up (alternate screen, hidden cursor, keypad mode,
// attributes); call after the terminal description is loaded.
void Save(int inputFd, int outputFd);
// From now on SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE,
// SIGABRT and exit() restore the terminal; a signal then runs the exit
// clean-up (RunExitCleanup) and takes its default action.
void Arm();
// The terminal was restored the ordinary way: stop watching, and put back
// the signal actions Arm found.
void Disarm();
// Async-signal-safe: the saved modes and the reset sequences, when armed.
void RestoreNow();

}  // namespace kt::platform::terminal_restore
