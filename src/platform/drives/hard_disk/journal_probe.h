// Whether an image's journal can be made beside it, asked before anything
// is written: found out only at the first step, the host error would reach
// the user as a DOS error with no word of the folder.
#pragma once

#include <string>

namespace kt::platform {

// "" when journalPath can be created (it is created and removed again),
// else one line for the user naming it, the host error and what to do.
std::string JournalProblem(const std::string& journalPath);

}  // namespace kt::platform
