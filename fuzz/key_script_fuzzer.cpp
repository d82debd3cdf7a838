// The key-script reader on arbitrary text: it refuses or reads, never more,
// and what it reads types the same keys again when written back out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/console/key_script.h"

namespace {

using kt::platform::KeyScriptItem;

// Scan codes of the named keys without a character.
const char* ScanName(unsigned char scan) {
  switch (scan) {
    case 75: return "Left";
    case 77: return "Right";
    case 72: return "Up";
    case 80: return "Down";
    case 71: return "Home";
    case 79: return "End";
    case 73: return "PgUp";
    case 81: return "PgDn";
    case 82: return "Ins";
    case 83: return "Del";
    case 133: return "F11";
    case 134: return "F12";
    default: break;
  }
  if (scan >= 59 && scan <= 68) {
    static const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    return kFunctionKeys[scan - 59];
  }
  return nullptr;
}

// The item in the script's own syntax, one item a line.
std::string Written(const KeyScriptItem& item) {
  switch (item.kind) {
    case KeyScriptItem::Kind::Key: {
      KT_FUZZ_CHECK(item.key.size() == 1 || item.key.size() == 2,
                    "a key is one code or code 0 and a scan code");
      if (item.key.size() == 1) {
        KT_FUZZ_CHECK(item.key[0] != '\0', "a one-code key is not code 0");
        return "<Code " + std::to_string(static_cast<unsigned char>(item.key[0])) + ">";
      }
      KT_FUZZ_CHECK(item.key[0] == '\0', "a two-code key starts with code 0");
      const char* name = ScanName(static_cast<unsigned char>(item.key[1]));
      KT_FUZZ_CHECK(name != nullptr, "a scan code that no key name gives");
      return std::string("<") + name + ">";
    }
    case KeyScriptItem::Kind::CtrlBreak: return "<CtrlBreak>";
    case KeyScriptItem::Kind::Disk:
      KT_FUZZ_CHECK(item.drive >= 'A' && item.drive <= 'Z', "a disk's drive is an upper-case letter");
      KT_FUZZ_CHECK(item.disk >= 1, "disks count from 1");
      return std::string("<Disk ") + item.drive + ":" + std::to_string(item.disk) + ">";
    case KeyScriptItem::Kind::Eject:
      KT_FUZZ_CHECK(item.drive >= 'A' && item.drive <= 'Z', "an eject's drive is an upper-case letter");
      return std::string("<Eject ") + item.drive + ":>";
    case KeyScriptItem::Kind::Snap:
      KT_FUZZ_CHECK(!item.name.empty(), "a snap has a name");
      return "<Snap " + item.name + ">";
  }
  KT_FUZZ_CHECK(false, "an item of no known kind");
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<KeyScriptItem> items;
  try {
    items = kt::platform::ParseKeyScript(script);
  } catch (const kt::platform::KeyScriptError& refused) {
    KT_FUZZ_CHECK(refused.line() >= 1, "a refusal names a line from 1");
    return 0;
  }
  std::string again;
  int lastLine = 0;
  for (const KeyScriptItem& item : items) {
    KT_FUZZ_CHECK(item.line >= lastLine && item.line >= 1, "items keep the order of their lines");
    lastLine = item.line;
    again += Written(item) + "\n";
  }
  std::vector<KeyScriptItem> reread = kt::platform::ParseKeyScript(again);
  KT_FUZZ_CHECK(reread.size() == items.size(), "the written-out script reads as many items");
  for (std::size_t k = 0; k < items.size(); ++k) {
    KeyScriptItem expected = items[k];
    expected.line = static_cast<int>(k) + 1;
    KT_FUZZ_CHECK(reread[k] == expected, "the written-out script reads the same items");
  }
  return 0;
}
