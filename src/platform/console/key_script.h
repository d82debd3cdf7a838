// The key script: a text of keys to type and things to do at the machine,
// read into a list of items. Pure: reads no file and touches nothing.
//
//   Characters outside <...> type themselves (UTF-8 with a PC code types
//   that code); blanks, tabs and line ends are not typed; a line whose
//   first character is '#' is a comment. Between < and >, in any case:
//   Enter Esc Space Tab Backspace Left Right Up Down Home End PgUp PgDn Ins
//   Del F1..F12, "Code N" (N 1-255), Lt and Gt (< and >), CtrlBreak,
//   "Disk L:N" (drive L's door closed on its N-th disk), "Eject L:" (door
//   open), "Snap NAME" (NAME of letters, digits, - and _).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kt::platform {

struct KeyScriptItem {
  enum class Kind { Key, CtrlBreak, Disk, Eject, Snap };
  Kind kind = Kind::Key;
  std::string key;   // Key: as PollKey gives it (a code, or code 0 and a scan code)
  char drive = 0;    // Disk, Eject: upper-case letter
  int disk = 0;      // Disk: 1 = first
  std::string name;  // Snap
  int line = 0;      // where it stands in the script, from 1

  bool operator==(const KeyScriptItem&) const = default;
};

// A refused script; what() reads "key script line N: ...".
class KeyScriptError : public std::runtime_error {
 public:
  KeyScriptError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// Throws KeyScriptError for the first fault.
std::vector<KeyScriptItem> ParseKeyScript(std::string_view script);

}  // namespace kt::platform
