// Paths in the commands messages give the user, quoted for the shell, so
// that a command runs as it is pasted.
#pragma once

#include <string>

namespace kt::platform {

// text as one sh word: as it is when it holds nothing the shell reads,
// else in single quotes.
std::string ShellWord(const std::string& text);

}  // namespace kt::platform
