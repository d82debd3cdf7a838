// Files being written under temporary names, known to a signal handler:
// when a signal ends the run, RemoveTemporaryFiles unlinks each of them
// (async-signal-safe), so nothing half-written is left behind.
#pragma once

#include <string>

namespace kt::platform {

// A slot for one file; 0 when every slot is taken (the file is then only
// removed by the next run's sweep).
int RegisterTemporaryFile(int directoryFd, const std::string& hostName);
void ForgetTemporaryFile(int slot);
// The file's directory is now reached through another descriptor.
void MoveTemporaryFile(int slot, int directoryFd);
// Safe in a signal handler.
void RemoveTemporaryFiles();

// Removes the temporary files of runs that no longer exist from a
// directory that is about to be written.
void SweepDeadTemporaryFiles(int directoryFd);

}  // namespace kt::platform
