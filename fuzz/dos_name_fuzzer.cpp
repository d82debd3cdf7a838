// DOS names, paths and wildcard matching on arbitrary text: what DOS
// accepts is a real 8.3 name, resolving is stable, and every name matches
// itself and "*.*".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos_path.h"
#include "platform/dos_words/dos_name.h"

namespace {

using namespace kt::platform;

bool IsUpperCase(std::string_view text) {
  for (char c : text)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

void CheckName(std::string_view text) {
  auto name = ToDosName(text);
  if (name) {
    KT_FUZZ_CHECK(IsExactDosName(*name), "a name DOS makes is an exact 8.3 name");
    KT_FUZZ_CHECK(ToDosName(*name) == name, "making a DOS name twice changes nothing");
    KT_FUZZ_CHECK(IsUpperCase(*name) && name->size() <= 12, "a DOS name is upper case, at most 12 long");
    KT_FUZZ_CHECK(!HasWildcards(*name), "a DOS name holds no wildcard");
    KT_FUZZ_CHECK(MatchesPattern(*name, *name), "a name matches itself");
    KT_FUZZ_CHECK(MatchesPattern("*.*", *name), "every name matches *.*");
    KT_FUZZ_CHECK(MatchesPattern("????????.???", *name), "every name matches ????????.???");
  }
  if (IsExactDosName(text)) KT_FUZZ_CHECK(name && name->size() == text.size(), "an exact name is not cut");

  auto padded = PaddedForm(text);
  if (padded) KT_FUZZ_CHECK(padded->size() == 11, "the padded form is 11 characters");
  if (name && !HasWildcards(text) && text != "." && text != "..") {
    KT_FUZZ_CHECK(MatchesPattern(text, *name), "a name without wildcards matches the name DOS makes of it");
  }
}

void CheckPath(std::string_view text) {
  DosPathState paths('C');
  paths.SetCurrentDirectory('C', {"KT", "DATA"});
  auto resolved = paths.Resolve(text);
  if (resolved) {
    KT_FUZZ_CHECK(resolved->drive >= 'A' && resolved->drive <= 'Z', "a path's drive is an upper-case letter");
    for (const std::string& component : resolved->components) {
      KT_FUZZ_CHECK(IsExactDosName(component) && ToDosName(component) == component,
                    "every level of a path is a DOS name");
    }
    auto again = paths.Resolve(resolved->ToString());
    KT_FUZZ_CHECK(again && *again == *resolved, "a resolved path resolves to itself");
    if (!resolved->IsRoot()) {
      KT_FUZZ_CHECK(resolved->Parent().components.size() + 1 == resolved->components.size(),
                    "a parent is one level up");
    }
  }
  PatternParts parts = SplitPattern(text);
  KT_FUZZ_CHECK(!parts.name.empty(), "a pattern always searches for some name");
  KT_FUZZ_CHECK(parts.name.find_first_of("\\/") == std::string::npos, "the name part holds no separator");
  char drive = DrivePrefix(text);
  KT_FUZZ_CHECK(drive == 0 || (drive >= 'A' && drive <= 'Z'), "a drive prefix is an upper-case letter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckName(text);
  CheckPath(text);
  // A pattern against a name: the text split at its first NUL, so that the
  // fuzzer can vary both.
  if (auto cut = text.find('\0'); cut != std::string_view::npos) {
    std::string_view pattern = text.substr(0, cut);
    std::string_view name = text.substr(cut + 1);
    bool matches = MatchesPattern(pattern, name);
    if (matches) KT_FUZZ_CHECK(!HasWildcards(name), "a name with wildcards matches nothing");
    auto dosName = ToDosName(name);
    auto dosPattern = ToDosName(pattern);
    if (dosName && dosPattern && !HasWildcards(pattern)) {
      KT_FUZZ_CHECK(matches == (*dosPattern == *dosName),
                    "a pattern without wildcards matches exactly the names DOS makes the same");
    }
  }
  return 0;
}
