// DOS paths: resolution against the current drive and each drive's
// current directory, and the split of search patterns.
#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

namespace kt::platform {
namespace {

TEST(DosPathTest, ResolvesAgainstTheCurrentDriveAndDirectories) {
  DosPathState state('C');
  state.SetCurrentDirectory('C', {"MONEY", "KT"});
  state.SetCurrentDirectory('D', {"DATA"});
  struct Case {
    const char* path;
    const char* resolved;  // nullptr: refused
  } cases[] = {
      {"FOXPRUN.EXE", "C:\\MONEY\\KT\\FOXPRUN.EXE"},
      {"\\KT", "C:\\KT"},
      {"/KT", "C:\\KT"},
      {"A:KESTALY1.EXE", "A:\\KESTALY1.EXE"},  // A: was never entered: its root
      {"d:x.txt", "D:\\DATA\\X.TXT"},
      {"D:\\", "D:\\"},
      {"D:", "D:\\DATA"},
      {"", "C:\\MONEY\\KT"},
      {".", "C:\\MONEY\\KT"},
      {"..", "C:\\MONEY"},
      {"..\\..\\..\\..", "C:\\"},  // ".." at the root stays there
      {"\\..\\ETC", "C:\\ETC"},
      {".\\SUB\\.\\FILE", "C:\\MONEY\\KT\\SUB\\FILE"},
      {"C:\\KT\\", "C:\\KT"},
      {"\\longdirname\\file.text", "C:\\LONGDIRN\\FILE.TEX"},
      {"\\KT\\\\X", nullptr},
      {"\\KT\\*.*", nullptr},
      {"C:\\A:B", nullptr},
      {"1:\\X", nullptr},
      {"\\...", nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = state.Resolve(c.path);
    if (c.resolved) {
      EXPECT_EQ(resolved ? resolved->ToString() : "<refused>", c.resolved) << c.path;
    } else {
      EXPECT_FALSE(resolved) << c.path;
    }
  }
}

TEST(DosPathTest, EachDriveKeepsItsOwnCurrentDirectory) {
  DosPathState state('A');
  state.SetCurrentDirectory('C', {"KT"});
  EXPECT_EQ(state.Resolve("X")->ToString(), "A:\\X");
  state.SetCurrentDrive('C');
  EXPECT_EQ(state.Resolve("X")->ToString(), "C:\\KT\\X");
  state.SetCurrentDirectory('A', {"SUB"});
  EXPECT_EQ(state.Resolve("X")->ToString(), "C:\\KT\\X");
  EXPECT_EQ(state.Resolve("A:X")->ToString(), "A:\\SUB\\X");
}

TEST(DosPathTest, SplitsPatternsIntoDirectoryAndName) {
  struct Case {
    const char* pattern;
    const char* directory;
    const char* name;
  } cases[] = {
      {"FOXPRUN.EXE", "", "FOXPRUN.EXE"}, {"A:KESTALY1.EXE", "A:", "KESTALY1.EXE"},
      {"C:\\KT\\*.*", "C:\\KT\\", "*.*"}, {"C:", "C:", "*.*"},
      {"C:\\KT\\", "C:\\KT\\", "*.*"},    {"\\", "\\", "*.*"},
      {"SUB\\..", "SUB\\..", "*.*"},
  };
  for (const auto& c : cases) {
    PatternParts parts = SplitPattern(c.pattern);
    EXPECT_EQ(parts.directory, c.directory) << c.pattern;
    EXPECT_EQ(parts.name, c.name) << c.pattern;
  }
}

}  // namespace
}  // namespace kt::platform
