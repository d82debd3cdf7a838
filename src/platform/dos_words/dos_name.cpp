// DOS file names: the 8.3 rules, their cutting, and wildcard matching.
#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 3;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct Parts {
  std::string_view name;
  std::string_view extension;
  bool hasDot = false;
};

// Splits at the first dot; empty when a second dot follows.
std::optional<Parts> Split(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return Parts{text, {}, false};
  std::string_view extension = text.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return std::nullopt;
  return Parts{text.substr(0, dot), extension, true};
}

// One part in its padded form, or empty when a character is refused.
std::optional<std::string> PadPart(std::string_view part, std::size_t width) {
  std::string padded;
  for (char c : part) {
    if (padded.size() == width) break;
    if (c == '*') {
      padded.resize(width, '?');
      break;
    }
    if (c != '?' && IsRefusedNameCharacter(c)) return std::nullopt;
    padded.push_back(Upper(c));
  }
  padded.resize(width, ' ');
  return padded;
}

}  // namespace

// Blanks are refused too: DOS's padded form could not tell them from the
// padding. Characters beyond ASCII are refused, as host names would need a
// code-page mapping that no distribution set needs.
bool IsRefusedNameCharacter(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code <= 0x20 || code >= 0x7F) return true;
  return std::string_view("\"*+,/:;<=>?[\\]|.").find(c) != std::string_view::npos;
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::optional<std::string> ToDosName(std::string_view name) {
  auto parts = Split(name);
  if (!parts || parts->name.empty()) return std::nullopt;
  std::string result;
  for (char c : parts->name) {
    if (IsRefusedNameCharacter(c)) return std::nullopt;
    if (result.size() < kNameWidth) result.push_back(Upper(c));
  }
  std::string extension;
  for (char c : parts->extension) {
    if (IsRefusedNameCharacter(c)) return std::nullopt;
    if (extension.size() < kExtensionWidth) extension.push_back(Upper(c));
  }
  if (!extension.empty()) result += "." + extension;
  return result;
}

bool IsExactDosName(std::string_view text) {
  auto parts = Split(text);
  if (!parts || parts->name.size() > kNameWidth || parts->extension.size() > kExtensionWidth) return false;
  if (parts->hasDot && parts->extension.empty()) return false;
  return ToDosName(text).has_value();
}

std::optional<std::string> PaddedForm(std::string_view pattern) {
  if (pattern == "." || pattern == "..") {
    std::string padded(pattern);
    padded.resize(kNameWidth + kExtensionWidth, ' ');
    return padded;
  }
  auto parts = Split(pattern);
  if (!parts) return std::nullopt;
  auto name = PadPart(parts->name, kNameWidth);
  auto extension = PadPart(parts->extension, kExtensionWidth);
  if (!name || !extension) return std::nullopt;
  return *name + *extension;
}

bool MatchesPattern(std::string_view pattern, std::string_view dosName) {
  auto want = PaddedForm(pattern);
  auto have = PaddedForm(dosName);
  if (!want || !have || HasWildcards(dosName)) return false;
  for (std::size_t k = 0; k < want->size(); ++k) {
    if ((*want)[k] != '?' && (*want)[k] != (*have)[k]) return false;
  }
  return true;
}

}  // namespace kt::platform
