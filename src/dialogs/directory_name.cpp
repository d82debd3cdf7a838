// Validation and split of a typed directory name.
#include "dialogs/directory_name.h"

namespace kt::dialogs {
namespace {

// The first backslash at position 2 or later splits text: what follows goes
// to rest, text keeps what precedes.
void SplitAtBackslash(std::string& text, std::string& rest) {
  size_t at = text.find('\\', 1);
  if (at == std::string::npos) return;
  rest = text.substr(at + 1);
  text.resize(at);
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::optional<DirectoryName> ParseDirectoryName(std::string_view typed) {
  if (typed.empty()) return DirectoryName{"\\KT", "\\KT", "", ""};
  const std::string name = typed[0] == '\\' ? std::string(typed) : "\\" + std::string(typed);
  if (name.find_first_of(kRefusedInDirectoryName) != std::string::npos) return std::nullopt;
  DirectoryName result;
  result.installDir = UpperCase(name);
  result.dirLevel1 = result.installDir;
  SplitAtBackslash(result.dirLevel1, result.dirLevel2);
  if (!result.dirLevel2.empty()) SplitAtBackslash(result.dirLevel2, result.dirLevel3);
  return result;
}

}  // namespace kt::dialogs
