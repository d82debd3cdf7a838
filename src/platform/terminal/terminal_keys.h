// What the terminal sends, turned into the PC's keys and the machine's
// hotkeys. Pure: reads nothing; keeps only the state of a begun Ctrl-] chord.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::platform {

// One thing curses' wget_wch gave: a character, or a key code (KEY_*).
struct TerminalKey {
  bool isKeyCode = false;
  std::uint32_t value = 0;
};

struct TerminalAction {
  enum class Kind { Key, CtrlBreak, NextDisk, OpenDoor, Resize };
  Kind kind = Kind::Key;
  std::string text;  // Key: as PollKey gives it
  bool operator==(const TerminalAction&) const = default;
};

// The chord key: Ctrl-], then D (next disk), O (open door) or Ctrl-] again
// (the key itself); anything else ends the chord unused.
inline constexpr std::uint32_t kChordKey = 29;

class KeyDecoder {
 public:
  // keys: what the terminal had ready, in order. An Esc that nothing
  // follows is the Esc key (curses already waited for the rest of a
  // sequence); Esc and a character is Alt and that key; an unknown
  // sequence is dropped. Characters outside ASCII give their PC code, or
  // nothing when the PC has none.
  std::vector<TerminalAction> Decode(const std::vector<TerminalKey>& keys);
  bool chordBegun() const { return chord_; }

 private:
  void Take(const TerminalKey& key, std::vector<TerminalAction>& out);
  bool chord_ = false;
};

}  // namespace kt::platform
