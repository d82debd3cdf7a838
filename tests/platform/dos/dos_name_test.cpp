// DOS names: cutting, refused characters, visibility of host names, and
// wildcard matching.
#include "platform/dos_words/dos_name.h"

#include <gtest/gtest.h>

namespace kt::platform {
namespace {

TEST(DosNameTest, CutsAndUpperCasesOrRefuses) {
  struct Case {
    const char* name;
    const char* dos;  // nullptr: refused
  } cases[] = {
      {"kt.bat", "KT.BAT"},
      {"KESTALY123.EXE", "KESTALY1.EXE"},
      {"readme.text", "README.TEX"},
      {"KT-INVOI", "KT-INVOI"},
      {"NAME.", "NAME"},
      {"a~b!c#$.%&'", "A~B!C#$.%&'"},
      {"", nullptr},
      {".TXT", nullptr},
      {"A.B.C", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"MY FILE", nullptr},
      {"A*.TXT", nullptr},
      {"A?.TXT", nullptr},
  };
  for (const auto& c : cases) {
    auto dos = ToDosName(c.name);
    if (c.dos) {
      EXPECT_EQ(dos.value_or("<refused>"), c.dos) << c.name;
    } else {
      EXPECT_FALSE(dos) << c.name;
    }
  }
  for (char c : std::string("\"+,/:;<=>[\\]|\x01\x1f")) {
    EXPECT_FALSE(ToDosName(std::string("A") + c + "B")) << int(c);
  }
}

TEST(DosNameTest, OnlyExactNamesAreVisibleOnTheHost) {
  EXPECT_TRUE(IsExactDosName("kt-files.doc"));
  EXPECT_TRUE(IsExactDosName("FOXPRUN.EXE"));
  EXPECT_FALSE(IsExactDosName("longfilename.txt"));
  EXPECT_FALSE(IsExactDosName("file.html"));
  EXPECT_FALSE(IsExactDosName("trailing."));
  EXPECT_FALSE(IsExactDosName(".hidden"));
  EXPECT_FALSE(IsExactDosName("caf\xc3\xa9.txt"));
}

TEST(DosNameTest, WildcardsMatchAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"FOXPRUN.EXE", "FOXPRUN.EXE", true},
      {"foxprun.exe", "FOXPRUN.EXE", true},
      {"FOXPRUN.*", "FOXPRUN.EXE", true},
      {"FOXPRUN.*", "FOXPRUN", true},
      {"FOXPRUN.*", "FOXPRUNX.EXE", false},
      {"KT*.FOX", "KT.FOX", true},
      {"KT*.FOX", "KTMAIN.FOX", true},
      {"KT*.FOX", "AKT.FOX", false},
      {"KT*.COM", "KTRF.COM", true},
      {"READ-*.*", "READ-ME.TXT", true},
      {"READ-*.*", "READ-ME", true},
      {"*.*", "ANY", true},
      {"*", "NOEXT", true},
      {"*", "WITH.EXT", false},     // "*" alone means no extension
      {"*A.TXT", "B.TXT", true},    // what follows "*" in its part does not count
      {"KT?.BAT", "KT.BAT", true},  // "?" also matches nothing at the end
      {"KT?.BAT", "KTX.BAT", true},
      {"KT?.BAT", "KTXY.BAT", false},
      {"K?T.BAT", "KT.BAT", false},
      {"?.?", "A", true},
      {"KT.BAT", "KT.BAK", false},
      {"*.*", ".", true},
      {"*.*", "..", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace kt::platform
