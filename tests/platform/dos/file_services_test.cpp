// Make directory, change directory and delete-matching with DOS's codes;
// floppy doors and read-only media; free space.
#include <gtest/gtest.h>

#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

class FileServicesTest : public ::testing::Test {
 protected:
  DosTestPc pc;
};

TEST_F(FileServicesTest, MakeDirectoryMakesOneLevelUnderItsDosName) {
  pc.Write("c/file");
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.MakeDirectory("C:\\money"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(pc.dir / "c/MONEY"));
  EXPECT_EQ(dos.ChangeDirectory("C:\\MONEY"), 0);
  EXPECT_EQ(dos.RunCommand("C:").error, 0);
  EXPECT_EQ(dos.MakeDirectory("KT"), 0);  // relative to C:'s current directory
  EXPECT_TRUE(std::filesystem::is_directory(pc.dir / "c/MONEY/KT"));
  for (const char* failing : {"\\MONEY", "\\FILE", "\\NO\\KT", "\\", "", "\\BAD*", "A:\\KT", "Q:\\KT"})
    EXPECT_EQ(dos.MakeDirectory(failing), 5) << failing;
  EXPECT_EQ(pc.Listing("disk1"), "");
}

TEST_F(FileServicesTest, ChangeDirectoryKeepsAPlacePerDrive) {
  std::filesystem::create_directories(pc.dir / "c/Money/kt");
  pc.Write("c/Money/kt/FOXPRUN.EXE");
  pc.Write("c/NOTDIR");
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.ChangeDirectory("C:\\MONEY"), 0);
  EXPECT_EQ(dos.ChangeDirectory("C:KT"), 0);
  EXPECT_EQ(dos.RunCommand("C:").error, 0);
  pc.console.PlaceCursor(1, 1);
  EXPECT_EQ(dos.ListingProbe("FOXPRUN.EXE"), 0);  // in C:\MONEY\KT
  EXPECT_EQ(dos.ChangeDirectory(".."), 0);
  EXPECT_EQ(dos.ListingProbe("KT"), 0);
  for (const char* failing : {"\\NONE", "\\NOTDIR", "", "Q:\\", "\\MONEY\\KT\\FOXPRUN.EXE"})
    EXPECT_EQ(dos.ChangeDirectory(failing), 76) << failing;
  EXPECT_EQ(dos.ListingProbe("KT"), 0);  // a failure leaves the place as it was
}

TEST_F(FileServicesTest, DeleteMatchingTakesOrdinaryFilesOnly) {
  for (const char* name : {"KT.FOX", "KTMAIN.FOX", "KT.DBF", "KEEP.FOX"})
    pc.Write(std::string("c/KT/") + name);
  std::filesystem::create_directories(pc.dir / "c/KT/KTDIR.FOX");
  pc.Write("c/KT/KTHID.FOX");
  pc.SetDosAttributes("c/KT/KTHID.FOX", "0x02");
  pc.Write("c/KT/KTSYS.FOX");
  pc.SetDosAttributes("c/KT/KTSYS.FOX", "0x04");
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.ChangeDirectory("C:\\KT"), 0);
  EXPECT_EQ(dos.RunCommand("C:").error, 0);
  EXPECT_EQ(dos.DeleteMatching("KT*.FOX"), 0);
  EXPECT_EQ(pc.Listing("c/KT"), "KEEP.FOX KT.DBF KTDIR.FOX KTHID.FOX KTSYS.FOX");
  EXPECT_EQ(dos.DeleteMatching("KT*.FOX"), 53);
  EXPECT_EQ(dos.DeleteMatching(""), 5);
  EXPECT_EQ(dos.DeleteMatching("\\NODIR\\*.*"), 76);
  EXPECT_EQ(dos.DeleteMatching("C:"), 0);  // every ordinary file there
  EXPECT_EQ(pc.Listing("c/KT"), "KTDIR.FOX KTHID.FOX KTSYS.FOX");
}

TEST_F(FileServicesTest, AReadOnlyMatchStopsTheDeletionAndEarlierOnesStand) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) pc.Write(std::string("c/") + name);
  pc.MakeReadOnly("c/B.TXT");
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.DeleteMatching("C:\\*.TXT"), 75);
  EXPECT_EQ(pc.Listing("c"), "B.TXT C.TXT");
}

TEST_F(FileServicesTest, FloppiesAreReadOnlyAndAnOpenDoorIsNotReady) {
  pc.Write("disk1/KESTALY1.EXE");
  pc.Write("disk2/KESTALY2.EXE");
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.MediaStatus(), "A: disk 1/2");
  EXPECT_EQ(dos.DeleteMatching("A:KESTALY1.EXE"), 70);
  EXPECT_EQ(dos.MakeDirectory("A:\\NEW"), 5);
  EXPECT_TRUE(pc.Exists("disk1/KESTALY1.EXE"));

  EXPECT_TRUE(dos.OpenDoor('A'));
  EXPECT_EQ(dos.MediaStatus(), "A: door open");
  EXPECT_EQ(dos.DeleteMatching("A:KESTALY1.EXE"), 71);
  EXPECT_EQ(dos.ChangeDirectory("A:\\"), 76);
  pc.console.PlaceCursor(1, 1);
  EXPECT_EQ(dos.ListingProbe("A:*.*"), 71);

  EXPECT_TRUE(dos.NextDisk('A'));  // the one after the last in the drive
  EXPECT_EQ(dos.MediaStatus(), "A: disk 2/2");
  EXPECT_EQ(dos.ListingProbe("A:KESTALY2.EXE"), 0);
  EXPECT_TRUE(dos.NextDisk('A'));
  EXPECT_EQ(dos.MediaStatus(), "A: disk 1/2");
  EXPECT_FALSE(dos.InsertDisk('A', 3));
  EXPECT_FALSE(dos.InsertDisk('C', 1));
  EXPECT_FALSE(dos.OpenDoor('C'));
  EXPECT_TRUE(dos.InsertDisk('A', 2));
  EXPECT_EQ(dos.ListingProbe("A:KESTALY1.EXE"), 53);
}

TEST_F(FileServicesTest, AGivenFreeFigureFollowsWritesAndDeletions) {
  pc.Write("disk1/DOC.TXT", std::string(300, 'x'));
  pc.Write("c/OLD.TXT", std::string(200, 'x'));
  pc.description.drives[1].freeBytes = 1000;
  std::filesystem::create_directories(pc.Host("d"));
  pc.description.drives.push_back({'D', DriveDescription::Kind::Fixed, {pc.Host("d")}, {}});
  DosMachine& dos = pc.Boot();
  auto hostFree = std::filesystem::space(pc.dir.path()).available;
  EXPECT_NEAR(double(dos.files().FreeBytes('D')), double(std::min<std::uintmax_t>(hostFree, 2147450880)),
              1e7);
  EXPECT_EQ(dos.files().FreeBytes('C'), 1000u);
  EXPECT_EQ(dos.RunCommand("COPY A:DOC.TXT C:\\").exitCode, 0);
  EXPECT_EQ(dos.files().FreeBytes('C'), 700u);
  EXPECT_EQ(dos.RunCommand("COPY A:DOC.TXT C:\\OLD.TXT").exitCode, 0);  // replaces 200 bytes
  EXPECT_EQ(dos.files().FreeBytes('C'), 600u);
  EXPECT_EQ(dos.DeleteMatching("C:\\*.TXT"), 0);
  EXPECT_EQ(dos.files().FreeBytes('C'), 1200u);
  EXPECT_EQ(dos.files().FreeBytes('A'), 1457664u - 512u);
  EXPECT_EQ(dos.files().FreeBytes('Z'), 0u);
  EXPECT_EQ(dos.files().FreeBytes('Q'), 0u);
}

}  // namespace
}  // namespace kt::platform::test
