// The PC character set, code page 437, and its Unicode glyphs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt::platform {

// The glyph a PC shows for a code (0 shows as a blank).
char32_t Cp437ToUnicode(unsigned char code);
std::optional<unsigned char> UnicodeToCp437(char32_t glyph);
// UTF-8 text written in the sources, as PC codes; characters without a code
// become '?'.
std::string Cp437(std::string_view utf8);
// PC codes as UTF-8 glyphs.
std::string Cp437ToUtf8(std::string_view pc);
void AppendUtf8(std::string& out, char32_t glyph);

}  // namespace kt::platform
