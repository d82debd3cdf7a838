// Reading key scripts: what each form types or does, and the refusals.
#include "platform/console/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kt::platform {
namespace {

// Items in a short form: keys as hex bytes, events by letter.
std::string Describe(const std::vector<KeyScriptItem>& items) {
  std::string out;
  for (const KeyScriptItem& item : items) {
    if (!out.empty()) out += " ";
    switch (item.kind) {
      case KeyScriptItem::Kind::Key:
        for (char c : item.key) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
          out += hex;
        }
        break;
      case KeyScriptItem::Kind::CtrlBreak: out += "break"; break;
      case KeyScriptItem::Kind::Disk:
        out += "disk:" + std::string(1, item.drive) + std::to_string(item.disk);
        break;
      case KeyScriptItem::Kind::Eject: out += "eject:" + std::string(1, item.drive); break;
      case KeyScriptItem::Kind::Snap: out += "snap:" + item.name; break;
    }
  }
  return out;
}

TEST(KeyScriptTest, ReadsEachForm) {
  struct Case {
    const char* script;
    const char* items;
  };
  const Case cases[] = {
      {"aZ1\\", "61 5A 31 5C"},
      {"a b\tc\n  d\r\ne", "61 62 63 64 65"},
      {"<Enter><esc><SPACE><Tab><Backspace>", "0D 1B 20 09 08"},
      {"<F1><f10><F11><F12>", "003B 0044 0085 0086"},
      {"<Up><Down><Left><Right><Home><End><PgUp><PgDn><Ins><Del>",
       "0048 0050 004B 004D 0047 004F 0049 0051 0052 0053"},
      {"<Code 65><code  255><Lt><gt>< Enter >", "41 FF 3C 3E 0D"},
      {"# a comment <Nonsense\nx", "78"},
      {"x#", "78 23"},
      {"\u00E9\u2591\u263A", "82 B0 01"},
      {"<CtrlBreak><Disk a:2><Eject B:><Snap after-copy_1>", "break disk:A2 eject:B snap:after-copy_1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(ParseKeyScript(c.script)), c.items) << c.script;
}

TEST(KeyScriptTest, ItemsKnowTheirLine) {
  auto items = ParseKeyScript("a\n# note\n<Enter>\n\n<Snap s>b");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].line, 1);
  EXPECT_EQ(items[1].line, 3);
  EXPECT_EQ(items[2].line, 5);
  EXPECT_EQ(items[3].line, 5);
}

TEST(KeyScriptTest, RefusesMalformedScriptsWithTheLine) {
  struct Case {
    const char* script;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"<Foo>", 1, "unknown key name <Foo>"},
      {"<Enter now>", 1, "unknown key name"},
      {"<>", 1, "unknown key name"},
      {"ab\n\n<Enter", 3, "without a closing '>'"},
      {"<Enter\n>", 1, "without a closing '>'"},
      {"a>b", 1, "without an opening '<'"},
      {"<Code 0>", 1, "bad number"},
      {"<Code 256>", 1, "bad number"},
      {"<Code x>", 1, "bad number"},
      {"<Code>", 1, "bad number"},
      {"<Code 6 5>", 1, "bad number"},
      {"<Disk A:0>", 1, "bad number"},
      {"<Disk A:>", 1, "bad number"},
      {"<Disk A:two>", 1, "bad number"},
      {"<Disk 1:2>", 1, "bad drive"},
      {"<Disk A2>", 1, "bad drive"},
      {"<Disk AB:2>", 1, "bad drive"},
      {"<Eject A>", 1, "bad drive"},
      {"<Eject>", 1, "bad drive"},
      {"<Snap>", 1, "bad snap name"},
      {"<Snap a.b>", 1, "bad snap name"},
      {"<Snap ../x>", 1, "bad snap name"},
      {"ok\n\u20AC", 2, "no PC character"},
      {"\xFF", 1, "not UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      ParseKeyScript(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.line(), c.line) << c.script;
      std::string what = error.what();
      EXPECT_EQ(what.rfind("key script line " + std::to_string(c.line) + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << c.script << " gave: " << what;
    }
  }
}

}  // namespace
}  // namespace kt::platform
