// The key script: a text of keys to type and things to do at the machine.
// Pure: reads no file and touches nothing.
//
//   Characters outside <...> type themselves (UTF-8 with a PC code types
//   that code); blanks, tabs and line ends are not typed; a line whose
//   first character is '#' is a comment. Between < and >, in any case:
//   Enter Esc Space Tab Backspace Left Right Up Down Home End PgUp PgDn Ins
//   Del F1..F12, "Code N" (N 1-255), Lt and Gt (< and >), CtrlBreak,
//   "Disk L:N" (drive L's door closed on its N-th disk), "Eject L:" (door
//   open), "Snap NAME" (NAME of letters, digits, - and _).
//
// A script is read piece by piece (KeyScriptReader) into a compact list
// (KeyScript) of one or two bytes a key, so that memory follows the number
// of keys, not the length of the text; a text beyond kLongestScript bytes
// or kMostItems items is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

inline constexpr std::size_t kLongestScript = 16u << 20;
inline constexpr std::size_t kMostItems = 4'000'000;

// A refused script; what() reads "key script line N: ...".
class KeyScriptError : public std::runtime_error {
 public:
  KeyScriptError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// Items in a compact form. Keys keep no line (nothing can go wrong with a
// key); events do.
class KeyScript {
 public:
  // Throws std::invalid_argument for a key PollKey cannot give.
  void Add(const KeyScriptItem& item);
  std::size_t size() const { return count_; }
  // The item at position, a byte offset (0 is the first item), which then
  // moves past it. Call only while position < end().
  KeyScriptItem Next(std::size_t& position) const;
  std::size_t end() const { return bytes_.size(); }
  // Bytes held.
  std::size_t footprint() const { return bytes_.capacity(); }

 private:
  std::string bytes_;
  std::size_t count_ = 0;
};

// Reads a script given in pieces of any size; throws KeyScriptError for the
// first fault, or when the script is too long or holds too many items.
class KeyScriptReader {
 public:
  using Sink = std::function<void(const KeyScriptItem&)>;
  explicit KeyScriptReader(Sink sink);
  void Feed(std::string_view piece);
  // The end of the text.
  void Finish();

 private:
  void Take(char c);
  void LineEnd();
  void Character();
  void Bracket();
  void Add(KeyScriptItem item);
  [[noreturn]] void Fail(const std::string& message) const;

  enum class State { LineStart, Text, Comment, Glyph, Bracket };
  Sink sink_;
  State state_ = State::LineStart;
  int line_ = 1;
  bool heldReturn_ = false;  // a CR that a line end may swallow
  std::size_t length_ = 0;   // of the text so far
  std::size_t items_ = 0;
  std::string glyph_;  // a UTF-8 character being gathered
  std::size_t glyphLength_ = 0;
  std::string bracket_;  // between < and >, up to kLongestBracket
  bool bracketTooLong_ = false;
};

// The whole text at once into a compact list.
KeyScript ReadKeyScript(std::string_view script);
// The whole text at once into items (for tests and tools).
std::vector<KeyScriptItem> ParseKeyScript(std::string_view script);

}  // namespace kt::platform
