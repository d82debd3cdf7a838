// The command-line habits the three programs share with the tools their
// users know (mtools, qemu-img, coreutils): help wrapped to the terminal,
// --version, and an unknown option named with the one it may have meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kt::app {

// The width help is wrapped to: COLUMNS when set, else the terminal's on
// standard output, else 80; never below 40.
int HelpWidth();

// Breaks each line longer than width at blanks. A continued line keeps the
// line's indent, or, for an option's line ("  --name VALUE   text"), the
// column its text starts in.
std::string WrapText(std::string_view text, int width);

// The one known option given may have meant (its name before any '='):
// the only one it begins, else the only one closest to it within two
// edits; else empty.
std::string ClosestOption(std::string_view given, const std::vector<std::string>& known);

// "PROGRAM: unrecognized option '--flopy'; did you mean --floppy?" and
// "Try 'PROGRAM --help' for more information.", each line ending in '\n'.
std::string UnrecognizedOption(std::string_view program, std::string_view given,
                               const std::vector<std::string>& known);

}  // namespace kt::app
