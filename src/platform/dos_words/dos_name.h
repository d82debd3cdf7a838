// DOS file names: the 8.3 rules, their cutting, and wildcard matching.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt::platform {

// A character DOS refuses anywhere in a name (wildcards are not refused here).
bool IsRefusedNameCharacter(char c);

// The name as DOS stores it: upper case, the name part cut to 8 characters
// and the extension to 3. Empty when DOS refuses it: no name part, a second
// dot, a refused character, a wildcard, or "." and "..".
std::optional<std::string> ToDosName(std::string_view name);

// True when text is already a complete 8.3 name in any case, nothing cut:
// only such host entries are visible to DOS.
bool IsExactDosName(std::string_view text);

// The blank-padded 11-character form DOS matches against ("KT.BAT" is
// "KT      BAT"); "*" fills the rest of its part with "?". Empty when the
// pattern holds a refused character or a second dot. "." and ".." pad as
// names of their own.
std::optional<std::string> PaddedForm(std::string_view pattern);

// Matches as DOS's directory search does: "?" matches any character,
// the blank padding included.
bool MatchesPattern(std::string_view pattern, std::string_view dosName);

bool HasWildcards(std::string_view text);

}  // namespace kt::platform
