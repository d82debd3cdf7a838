// The rules for a typed directory name: what is refused, and how an accepted
// name becomes the whole path and its first three levels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt::dialogs {

// Characters refused anywhere in a typed name. Blank, slash and full stop
// have always been refused; the rest are characters DOS never takes in a
// name, refused as well because the name becomes part of the COPY command
// lines, where | < > would act as pipes and redirections.
inline constexpr std::string_view kRefusedInDirectoryName = " /.\"*+,:;<=>?[]|";

struct DirectoryName {
  std::string installDir;
  std::string dirLevel1;
  std::string dirLevel2;
  std::string dirLevel3;  // the rest after the second level, backslashes kept
  bool operator==(const DirectoryName&) const = default;
};

// The name as the entry leaves it (empty for the default \KT); nothing when
// the name is refused.
std::optional<DirectoryName> ParseDirectoryName(std::string_view typed);

// Letters a to z in upper case; nothing else changes.
std::string UpperCase(std::string_view text);

}  // namespace kt::dialogs
