// Tiny genuine DOS programs that print one line and exit, as .EXE or .COM.
#pragma once

#include <string>
#include <string_view>

namespace kt::tools {

// An MZ executable; anything appended after it (an archive) is not loaded.
std::string DosExe(std::string_view line);

// A .COM image, loaded at offset 100h.
std::string DosCom(std::string_view line);

}  // namespace kt::tools
