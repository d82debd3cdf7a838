// Work on untrusted bytes done in a child process, so that a fault in a
// library we cannot mend (a decoder overrunning its buffers on a hostile
// image) ends the child, not the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt::platform {

// Runs work in a forked child, detached from the terminal and the
// program's signal handling, and gives what it returned. False, with
// problem a phrase ("its decoder failed (signal 6)"), when the child dies,
// fails or takes longer than timeoutMilliseconds (it is then killed).
bool RunIsolated(const std::function<std::vector<std::uint8_t>()>& work, int timeoutMilliseconds,
                 std::vector<std::uint8_t>& output, std::string& problem);

}  // namespace kt::platform
