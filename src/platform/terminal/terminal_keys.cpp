// Terminal input as PC keys: curses key codes, escape sequences curses did
// not know, Alt chords, Ctrl-C and the hotkeys.
#include "platform/terminal/terminal_keys.h"

#include <curses.h>

#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace kt::platform {
namespace {

constexpr std::uint32_t kEsc = 27;
constexpr std::uint32_t kCtrlC = 3;

TerminalAction Key(std::string text) { return {TerminalAction::Kind::Key, std::move(text)}; }
TerminalAction Scan(int scanCode) { return Key(std::string{'\0', static_cast<char>(scanCode)}); }
TerminalAction Action(TerminalAction::Kind kind) { return {kind, {}}; }

std::optional<TerminalAction> FromKeyCode(std::uint32_t code) {
  using K = TerminalAction::Kind;
  static constexpr struct {
    int curses;
    int scan;
  } kScans[] = {{KEY_UP, 72},     {KEY_DOWN, 80},   {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
                {KEY_END, 79},    {KEY_PPAGE, 73},  {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
                {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_BTAB, 15}};
  int curses = static_cast<int>(code);
  if (curses >= KEY_F(1) && curses <= KEY_F(10)) return Scan(59 + curses - KEY_F(1));
  for (auto [key, scan] : kScans)
    if (key == curses) return Scan(scan);
  if (curses == KEY_ENTER) return Key("\r");
  if (curses == KEY_BACKSPACE) return Key("\b");
  if (curses == KEY_F(28)) return Action(K::NextDisk);
  if (curses == KEY_F(27)) return Action(K::OpenDoor);
  if (curses == KEY_RESIZE) return Action(K::Resize);
  return std::nullopt;
}

std::optional<TerminalAction> FromCharacter(std::uint32_t value) {
  if (value == kCtrlC) return Action(TerminalAction::Kind::CtrlBreak);
  if (value == '\n' || value == '\r') return Key("\r");
  if (value == 127) return Key("\b");
  if (value < 127) return Key(std::string(1, static_cast<char>(value)));
  auto code = UnicodeToCp437(static_cast<char32_t>(value));
  if (!code) return std::nullopt;
  return Key(std::string(1, static_cast<char>(*code)));
}

// Alt with a letter or digit gives the PC's scan code alone.
std::optional<TerminalAction> FromAlt(std::uint32_t value) {
  static constexpr std::string_view kLetters = "QWERTYUIOP....ASDFGHJKL.....ZXCVBNM";
  if (value >= 'a' && value <= 'z') value -= 'a' - 'A';
  if (value >= 'A' && value <= 'Z')
    return Scan(16 + static_cast<int>(kLetters.find(static_cast<char>(value))));
  if (value >= '1' && value <= '9') return Scan(120 + static_cast<int>(value - '1'));
  if (value == '0') return Scan(129);
  return std::nullopt;
}

bool IsCharacter(const TerminalKey& key, std::uint32_t value) { return !key.isKeyCode && key.value == value; }

}  // namespace

std::vector<TerminalAction> KeyDecoder::Decode(const std::vector<TerminalKey>& keys) {
  std::vector<TerminalAction> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!IsCharacter(keys[i], kEsc) || i + 1 == keys.size() || keys[i + 1].isKeyCode ||
        IsCharacter(keys[i + 1], kEsc)) {
      Take(keys[i], out);
      continue;
    }
    std::uint32_t next = keys[++i].value;
    if (next != '[' && next != 'O') {
      auto alt = FromAlt(next);
      if (alt && !chord_) out.push_back(*alt);
      chord_ = false;
      continue;
    }
    // A sequence curses did not know: up to its final byte.
    std::string body;
    while (i + 1 < keys.size() && !keys[i + 1].isKeyCode) {
      std::uint32_t c = keys[++i].value;
      body.push_back(static_cast<char>(c));
      if (c >= 0x40 && c <= 0x7E) break;
    }
    // Ctrl-F4 and Ctrl-F3 of xterm-like terminals whose description lacks them.
    if (next == '[' && body == "1;5S")
      Take({true, static_cast<std::uint32_t>(KEY_F(28))}, out);
    else if (next == '[' && body == "1;5R")
      Take({true, static_cast<std::uint32_t>(KEY_F(27))}, out);
    else
      chord_ = false;
  }
  return out;
}

void KeyDecoder::Take(const TerminalKey& key, std::vector<TerminalAction>& out) {
  using Kind = TerminalAction::Kind;
  auto action = key.isKeyCode ? FromKeyCode(key.value) : FromCharacter(key.value);
  // A resize passes through a chord and keeps it; Ctrl-C passes and ends it.
  bool passes = action && (action->kind == Kind::Resize || action->kind == Kind::CtrlBreak);
  if (chord_ && !passes) {
    chord_ = false;
    if (key.isKeyCode) return;
    if (key.value == 'd' || key.value == 'D') out.push_back(Action(Kind::NextDisk));
    if (key.value == 'o' || key.value == 'O') out.push_back(Action(Kind::OpenDoor));
    // Only Ctrl-] twice types the key itself.
    if (key.value != kChordKey) return;
  } else if (!passes && !key.isKeyCode && key.value == kChordKey) {
    chord_ = true;
    return;
  }
  if (!action) return;
  if (action->kind == Kind::CtrlBreak) chord_ = false;
  out.push_back(*action);
}

}  // namespace kt::platform
