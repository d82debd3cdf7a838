// Reading a key script into its items.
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

class LineReader {
 public:
  LineReader(int line, std::vector<KeyScriptItem>& items) : line_(line), items_(items) {}

  void Read(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      char c = text[i];
      if (IsBlank(c)) {
        ++i;
      } else if (c == '<') {
        std::size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos) Fail("'<' without a closing '>'");
        Bracket(Trim(text.substr(i + 1, close - i - 1)));
        i = close + 1;
      } else if (c == '>') {
        Fail("'>' without an opening '<' (type it as <Gt>)");
      } else {
        i += Character(text.substr(i));
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const { throw KeyScriptError(line_, message); }

  void Add(KeyScriptItem item) {
    item.line = line_;
    items_.push_back(std::move(item));
  }

  // Types the character at the start of text; returns its length in bytes.
  std::size_t Character(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) Fail("text is not UTF-8");
    std::string_view glyph = text.substr(0, length);
    std::string code = Cp437(glyph);
    // Code 0 alone is no key: PollKey gives it only before a scan code.
    if (code == std::string(1, '\0')) Fail("a NUL character is no key");
    if (code.size() != 1 || (code == "?" && glyph != "?"))
      Fail("'" + std::string(glyph) + "' is no PC character (use <Code N>)");
    Add(KeyItem(code));
    return length;
  }

  void Bracket(std::string_view content) {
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

  int line_;
  std::vector<KeyScriptItem>& items_;
};

}  // namespace

KeyScriptError::KeyScriptError(int line, const std::string& message)
    : std::runtime_error("key script line " + std::to_string(line) + ": " + message), line_(line) {}

std::vector<KeyScriptItem> ParseKeyScript(std::string_view script) {
  std::vector<KeyScriptItem> items;
  int line = 0;
  while (!script.empty()) {
    ++line;
    std::size_t end = script.find('\n');
    std::string_view text = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') continue;
    LineReader(line, items).Read(text);
  }
  return items;
}

}  // namespace kt::platform
