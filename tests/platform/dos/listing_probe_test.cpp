// The listing probe's output on the PC console, cell for cell.
#include <gtest/gtest.h>

#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

class ListingProbeTest : public ::testing::Test {
 protected:
  DosTestPc pc;
};

TEST_F(ListingProbeTest, OneMatchThenTheFreeBytesFromTheLineBelow) {
  pc.Write("disk1/KESTALY1.EXE", std::string(1000, 'x'));
  pc.Write("disk1/KT-READ.ME", std::string(513, 'x'));
  DosMachine& dos = pc.Boot();
  pc.console.PlaceCursor(9, 75);
  EXPECT_EQ(dos.ListingProbe("A:KESTALY1.EXE"), 0);
  EXPECT_EQ(pc.Row(9), "");
  EXPECT_EQ(pc.Row(10), "KESTALY1.EXE");  // the name fills its 8 columns
  // 1,457,664 less 1024 and 1024: whole 512-byte clusters.
  EXPECT_EQ(pc.Row(11), " 1455616 Bytes free");
  EXPECT_EQ(pc.console.CursorRow(), 12);
  EXPECT_EQ(pc.console.CursorColumn(), 1);
}

TEST_F(ListingProbeTest, EntriesAreEighteenColumnsAndWrapBeforeColumnEighty) {
  for (const char* name : {"A.TXT", "B", "CCCCCCCC.CCC", "D.D", "E.TXT"})
    pc.Write(std::string("c/KT/") + name);
  std::filesystem::create_directories(pc.dir / "c/KT/SUB");
  pc.Write("c/KT/HIDDEN.TXT");
  pc.SetDosAttributes("c/KT/HIDDEN.TXT", "0x02");
  pc.Write("c/KT/SYSTEM.TXT");
  pc.SetDosAttributes("c/KT/SYSTEM.TXT", "0x04");
  pc.description.drives[1].freeBytes = 1234;
  DosMachine& dos = pc.Boot();
  pc.console.PlaceCursor(3, 1);
  EXPECT_EQ(dos.ListingProbe("C:\\KT\\*.*"), 0);
  EXPECT_EQ(pc.Row(4),
            ".           <DIR> "
            "..          <DIR> "
            "A       .TXT      "
            "B");
  EXPECT_EQ(pc.Row(5),
            "CCCCCCCC.CCC      "
            "D       .D        "
            "E       .TXT      "
            "SUB         <DIR>");
  EXPECT_EQ(pc.Row(6), " 1234 Bytes free");
  EXPECT_EQ(pc.console.CursorRow(), 7);
}

TEST_F(ListingProbeTest, ADirectoryMatchesAsWellAsAFile) {
  std::filesystem::create_directories(pc.dir / "c/FOXPRUN.EXE");
  DosMachine& dos = pc.Boot();
  pc.console.PlaceCursor(1, 1);
  EXPECT_EQ(dos.ListingProbe("C:FOXPRUN.EXE"), 0);
  EXPECT_EQ(pc.Row(2), "FOXPRUN .EXE<DIR>");
}

TEST_F(ListingProbeTest, FailuresComeAfterTheFirstLineEndOnly) {
  pc.Write("c/HIDDEN.EXE");
  pc.SetDosAttributes("c/HIDDEN.EXE", "0x02");
  DosMachine& dos = pc.Boot();
  struct Case {
    const char* pattern;
    int code;
  } cases[] = {
      {"C:FOXPRUN.EXE", 53},
      {"C:HIDDEN.EXE", 53},
      {"C:\\NODIR\\X.EXE", 76},
      {"Q:X.EXE", 76},
  };
  int row = 1;
  for (const auto& c : cases) {
    pc.console.PlaceCursor(row, 40);
    EXPECT_EQ(dos.ListingProbe(c.pattern), c.code) << c.pattern;
    EXPECT_EQ(pc.console.CursorRow(), row + 1) << c.pattern;
    EXPECT_EQ(pc.console.CursorColumn(), 1) << c.pattern;
    row += 2;
  }
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(pc.Row(r), "") << r;
  dos.OpenDoor('A');
  pc.console.PlaceCursor(20, 5);
  EXPECT_EQ(dos.ListingProbe("A:KESTALY2.EXE"), 71);
  EXPECT_EQ(pc.console.CursorRow(), 21);
}

}  // namespace
}  // namespace kt::platform::test
