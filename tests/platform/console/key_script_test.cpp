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
      {"a\xC3\r\nb", 1, "not UTF-8"},
      {"<Snap ../x", 1, "without a closing '>'"},
      {"<Snap ", 1, "without a closing '>'"},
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

// Pieces of every size read as the whole text does: nothing depends on
// where a read of the file ends (inside a bracket, a UTF-8 character, CR LF).
TEST(KeyScriptTest, PiecesReadAsTheWholeText) {
  const std::string scripts[] = {
      "# note <x\r\n<Enter>\xC3\xA9\r\n<Disk A:2>\r\r\n<Snap s1>\xE2\x96\x91<Code 65>\r",
      "ab\n\n<Enter",
      "x\xE2\x96\n",
  };
  for (const std::string& script : scripts) {
    std::string whole;
    try {
      whole = Describe(ParseKeyScript(script));
    } catch (const KeyScriptError& refused) {
      whole = refused.what();
    }
    for (std::size_t size = 1; size <= script.size(); ++size) {
      std::vector<KeyScriptItem> items;
      std::string pieces;
      try {
        KeyScriptReader reader([&](const KeyScriptItem& item) { items.push_back(item); });
        for (std::size_t at = 0; at < script.size(); at += size) reader.Feed(script.substr(at, size));
        reader.Finish();
        pieces = Describe(items);
      } catch (const KeyScriptError& refused) {
        pieces = refused.what();
      }
      EXPECT_EQ(pieces, whole) << "pieces of " << size;
    }
  }
}

TEST(KeyScriptTest, CompactListGivesBackEveryItemWithTheLinesOfEvents) {
  auto items = ParseKeyScript("a<F12>\n<CtrlBreak><Disk b:12>\n\n<Eject A:><Snap end_1><Code 255>");
  KeyScript compact;
  for (const auto& item : items) compact.Add(item);
  ASSERT_EQ(compact.size(), items.size());
  std::size_t at = 0;
  for (const auto& item : items) {
    ASSERT_LT(at, compact.end());
    KeyScriptItem back = compact.Next(at);
    bool event = item.kind == KeyScriptItem::Kind::Disk || item.kind == KeyScriptItem::Kind::Eject ||
                 item.kind == KeyScriptItem::Kind::Snap;
    if (!event) back.line = item.line;  // keys and breaks keep no line
    EXPECT_EQ(back, item) << Describe({item});
  }
  EXPECT_EQ(at, compact.end());
  EXPECT_THROW(compact.Add(KeyScriptItem{}), std::invalid_argument) << "an empty key";
}

TEST(KeyScriptTest, TakesAFewBytesAKey) {
  std::string text;
  for (int k = 0; k < 200000; ++k) text += "ab<Enter><F1>\n";
  KeyScript script = ReadKeyScript(text);
  EXPECT_EQ(script.size(), 800000u);
  EXPECT_LE(script.footprint(), 2 * 1200000u) << "bytes for 800,000 keys";
}

TEST(KeyScriptTest, RefusesScriptsBeyondTheLimits) {
  KeyScriptReader reader([](const KeyScriptItem&) {});
  std::string blanks(1 << 20, ' ');
  try {
    for (std::size_t fed = 0; fed <= kLongestScript; fed += blanks.size()) reader.Feed(blanks);
    ADD_FAILURE() << "read more than the longest script";
  } catch (const KeyScriptError& refused) {
    EXPECT_NE(std::string(refused.what()).find("longer than 16 MiB"), std::string::npos) << refused.what();
  }

  std::size_t items = 0;
  KeyScriptReader counter([&](const KeyScriptItem&) { ++items; });
  std::string keys(1 << 20, 'k');
  try {
    for (int k = 0; k < 5; ++k) counter.Feed(keys);
    ADD_FAILURE() << "read more than the most items";
  } catch (const KeyScriptError& refused) {
    EXPECT_EQ(items, kMostItems);
    EXPECT_NE(std::string(refused.what()).find("more than 4000000"), std::string::npos) << refused.what();
  }
  EXPECT_THROW(ParseKeyScript("<" + std::string(300, 'x') + ">"), KeyScriptError) << "an endless bracket";
}

}  // namespace
}  // namespace kt::platform
