// Reading a key script into its items, and the compact list of them.
#include "platform/console/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

#include "platform/cp437.h"

namespace kt::platform {
namespace {

struct NamedKey {
  std::string_view name;  // lower case
  std::string key;
};

std::string Scan(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
std::string Code(int code) { return std::string(1, static_cast<char>(code)); }

const std::array<NamedKey, 29>& NamedKeys() {
  static const std::array<NamedKey, 29> keys{{
      {"enter", Code(13)},    {"esc", Code(27)},  {"space", Code(32)}, {"tab", Code(9)},
      {"backspace", Code(8)}, {"lt", Code('<')},  {"gt", Code('>')},   {"left", Scan(75)},
      {"right", Scan(77)},    {"up", Scan(72)},   {"down", Scan(80)},  {"home", Scan(71)},
      {"end", Scan(79)},      {"pgup", Scan(73)}, {"pgdn", Scan(81)},  {"ins", Scan(82)},
      {"del", Scan(83)},      {"f1", Scan(59)},   {"f2", Scan(60)},    {"f3", Scan(61)},
      {"f4", Scan(62)},       {"f5", Scan(63)},   {"f6", Scan(64)},    {"f7", Scan(65)},
      {"f8", Scan(66)},       {"f9", Scan(67)},   {"f10", Scan(68)},   {"f11", Scan(133)},
      {"f12", Scan(134)},
  }};
  return keys;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

KeyScriptItem Item(KeyScriptItem::Kind kind) {
  KeyScriptItem item;
  item.kind = kind;
  return item;
}

KeyScriptItem KeyItem(std::string key) {
  KeyScriptItem item = Item(KeyScriptItem::Kind::Key);
  item.key = std::move(key);
  return item;
}

KeyScriptItem DriveItem(KeyScriptItem::Kind kind, char drive, int disk) {
  KeyScriptItem item = Item(kind);
  item.drive = drive;
  item.disk = disk;
  return item;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number from low to high, or nothing.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "L:" with a letter L, as the upper-case letter.
std::optional<char> Drive(std::string_view text) {
  if (text.size() != 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

constexpr std::size_t kLongestBracket = 255;

// The compact list: a key code 1-255 is itself; 0 and a scan code is a key
// without a character; 0 0 and an event number starts an event.
constexpr char kEvent = 0;
enum EventCode : char { kBreakEvent = 1, kDiskEvent, kEjectEvent, kSnapEvent };

void PutLine(std::string& bytes, int line) {
  auto value = static_cast<std::uint32_t>(line);
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(value >> (8 * k) & 0xFF));
}

int GetLine(const std::string& bytes, std::size_t& at) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at++])) << (8 * k);
  return static_cast<int>(value);
}

}  // namespace

KeyScriptError::KeyScriptError(int line, const std::string& message)
    : std::runtime_error("key script line " + std::to_string(line) + ": " + message), line_(line) {}

void KeyScript::Add(const KeyScriptItem& item) {
  switch (item.kind) {
    case KeyScriptItem::Kind::Key:
      if (item.key.size() == 1 && item.key[0] != '\0') {
        bytes_.push_back(item.key[0]);
      } else if (item.key.size() == 2 && item.key[0] == '\0' && item.key[1] != '\0') {
        bytes_ += item.key;
      } else {
        throw std::invalid_argument("no key PollKey gives");
      }
      break;
    case KeyScriptItem::Kind::CtrlBreak: bytes_ += {kEvent, kEvent, kBreakEvent}; break;
    case KeyScriptItem::Kind::Disk:
      if (item.disk < 1 || item.disk > 255) throw std::invalid_argument("disk number out of range");
      bytes_ += {kEvent, kEvent, kDiskEvent, item.drive, static_cast<char>(item.disk)};
      PutLine(bytes_, item.line);
      break;
    case KeyScriptItem::Kind::Eject:
      bytes_ += {kEvent, kEvent, kEjectEvent, item.drive};
      PutLine(bytes_, item.line);
      break;
    case KeyScriptItem::Kind::Snap:
      if (item.name.empty() || item.name.size() > 255) throw std::invalid_argument("snap name length");
      bytes_ += {kEvent, kEvent, kSnapEvent, static_cast<char>(item.name.size())};
      bytes_ += item.name;
      PutLine(bytes_, item.line);
      break;
  }
  ++count_;
}

KeyScriptItem KeyScript::Next(std::size_t& at) const {
  char first = bytes_[at++];
  if (first != kEvent) return KeyItem(std::string(1, first));
  char second = bytes_[at++];
  if (second != kEvent) return KeyItem(Scan(static_cast<unsigned char>(second)));
  KeyScriptItem item;
  switch (bytes_[at++]) {
    case kBreakEvent: return Item(KeyScriptItem::Kind::CtrlBreak);
    case kDiskEvent:
      item = DriveItem(KeyScriptItem::Kind::Disk, bytes_[at], static_cast<unsigned char>(bytes_[at + 1]));
      at += 2;
      break;
    case kEjectEvent: item = DriveItem(KeyScriptItem::Kind::Eject, bytes_[at++], 0); break;
    default: {
      item = Item(KeyScriptItem::Kind::Snap);
      std::size_t length = static_cast<unsigned char>(bytes_[at++]);
      item.name = bytes_.substr(at, length);
      at += length;
      break;
    }
  }
  item.line = GetLine(bytes_, at);
  return item;
}

KeyScriptReader::KeyScriptReader(Sink sink) : sink_(std::move(sink)) {}

void KeyScriptReader::Fail(const std::string& message) const { throw KeyScriptError(line_, message); }

void KeyScriptReader::Feed(std::string_view piece) {
  length_ += piece.size();
  if (length_ > kLongestScript)
    Fail("the script is longer than " + std::to_string(kLongestScript >> 20) +
         " MiB; no installation needs that");
  for (char c : piece) {
    // A CR just before a line end (or the end) is part of the line end.
    if (heldReturn_) {
      heldReturn_ = false;
      if (c != '\n') Take('\r');
    }
    if (c == '\r') {
      heldReturn_ = true;
    } else {
      Take(c);
    }
  }
}

void KeyScriptReader::Finish() {
  heldReturn_ = false;
  LineEnd();
}

void KeyScriptReader::Take(char c) {
  if (c == '\n') {
    LineEnd();
    ++line_;
    state_ = State::LineStart;
    return;
  }
  switch (state_) {
    case State::Comment: return;
    case State::LineStart:
      if (c == '#') {
        state_ = State::Comment;
        return;
      }
      state_ = State::Text;
      [[fallthrough]];
    case State::Text: {
      if (IsBlank(c)) return;
      if (c == '<') {
        state_ = State::Bracket;
        bracket_.clear();
        bracketTooLong_ = false;
        return;
      }
      if (c == '>') Fail("'>' without an opening '<' (type it as <Gt>)");
      auto lead = static_cast<unsigned char>(c);
      glyphLength_ = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
      if (glyphLength_ == 0) Fail("text is not UTF-8");
      glyph_.assign(1, c);
      state_ = State::Glyph;
      if (glyph_.size() == glyphLength_) Character();
      return;
    }
    case State::Glyph:
      glyph_.push_back(c);
      if (glyph_.size() == glyphLength_) Character();
      return;
    case State::Bracket:
      if (c == '>') {
        Bracket();
        state_ = State::Text;
      } else if (bracket_.size() < kLongestBracket) {
        bracket_.push_back(c);
      } else {
        bracketTooLong_ = true;
      }
      return;
  }
}

// The line ends (or the script): nothing may be left open.
void KeyScriptReader::LineEnd() {
  if (state_ == State::Glyph) Fail("text is not UTF-8");
  if (state_ == State::Bracket) Fail("'<' without a closing '>'");
}

void KeyScriptReader::Add(KeyScriptItem item) {
  if (++items_ > kMostItems)
    Fail("the script holds more than " + std::to_string(kMostItems) +
         " keys and events; no installation needs that");
  item.line = line_;
  sink_(item);
}

// Types the gathered character.
void KeyScriptReader::Character() {
  state_ = State::Text;
  std::string code = Cp437(glyph_);
  // Code 0 alone is no key: PollKey gives it only before a scan code.
  if (code == std::string(1, '\0')) Fail("a NUL character is no key");
  if (code.size() != 1 || (code == "?" && glyph_ != "?"))
    Fail("'" + glyph_ + "' is no PC character (use <Code N>)");
  Add(KeyItem(code));
}

void KeyScriptReader::Bracket() {
  if (bracketTooLong_) Fail("<" + bracket_.substr(0, 24) + "...> is longer than any key name or event");
  std::string_view content = Trim(bracket_);
  std::size_t blank = content.find_first_of(" \t");
  std::string word = Lower(content.substr(0, blank));
  std::string_view argument = blank == std::string_view::npos ? "" : Trim(content.substr(blank));
  std::string shown = "<" + std::string(content) + ">";

  if (word == "code") {
    auto code = Number(argument, 1, 255);
    if (!code) Fail("bad number in " + shown + ": a code is 1 to 255");
    Add(KeyItem(Code(*code)));
  } else if (word == "disk") {
    std::size_t colon = argument.find(':');
    auto drive = Drive(argument.substr(0, colon == std::string_view::npos ? colon : colon + 1));
    if (!drive) Fail("bad drive in " + shown + ": write <Disk A:2>");
    auto disk = Number(argument.substr(colon + 1), 1, 99);
    if (!disk) Fail("bad number in " + shown + ": disks count from 1");
    Add(DriveItem(KeyScriptItem::Kind::Disk, *drive, *disk));
  } else if (word == "eject") {
    auto drive = Drive(argument);
    if (!drive) Fail("bad drive in " + shown + ": write <Eject A:>");
    Add(DriveItem(KeyScriptItem::Kind::Eject, *drive, 0));
  } else if (word == "snap") {
    bool good = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '-' || c == '_';
    });
    if (!good) Fail("bad snap name in " + shown + ": letters, digits, - and _ only");
    KeyScriptItem snap = Item(KeyScriptItem::Kind::Snap);
    snap.name = std::string(argument);
    Add(snap);
  } else if (!argument.empty()) {
    Fail("unknown key name " + shown);
  } else if (word == "ctrlbreak") {
    Add(Item(KeyScriptItem::Kind::CtrlBreak));
  } else {
    auto named = std::find_if(NamedKeys().begin(), NamedKeys().end(),
                              [&](const NamedKey& k) { return k.name == word; });
    if (named == NamedKeys().end()) Fail("unknown key name " + shown);
    Add(KeyItem(named->key));
  }
}

KeyScript ReadKeyScript(std::string_view script) {
  KeyScript compact;
  KeyScriptReader reader([&](const KeyScriptItem& item) { compact.Add(item); });
  reader.Feed(script);
  reader.Finish();
  return compact;
}

std::vector<KeyScriptItem> ParseKeyScript(std::string_view script) {
  std::vector<KeyScriptItem> items;
  KeyScriptReader reader([&](const KeyScriptItem& item) { items.push_back(item); });
  reader.Feed(script);
  reader.Finish();
  return items;
}

}  // namespace kt::platform
