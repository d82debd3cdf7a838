// Text from outside (option values, host file names) made safe to print to
// a terminal: no control byte or broken UTF-8 reaches it raw.
#pragma once

#include <string>
#include <string_view>

namespace kt::platform {

// Control characters (C0, DEL and the C1 range) and bytes that are no
// UTF-8 as \xNN escapes (C1 as \u0080...); line ends too, unless keepLineEnds.
std::string Printable(std::string_view text, bool keepLineEnds = false);

}  // namespace kt::platform
