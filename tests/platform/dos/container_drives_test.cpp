// Drives on containers as DOS answers for them: a floppy drive holding the
// disks of a ZIP, named on the status line in the order taken, and a
// CD-ROM drive on an ISO 9660 image, which lists its files, has nothing
// free and answers a write with "access denied" where a floppy is
// write-protected.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dos_test_pc.h"

namespace kt::platform::test {
namespace {

bool Have(const char* tools) {
  return std::system(("which " + std::string(tools) + " >/dev/null").c_str()) == 0;
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(ContainerDrives, FloppyDisksOfAZipAreNamedInTheirOrder) {
  if (!Have("zip mkfs.fat mcopy")) GTEST_SKIP() << "needs zip, dosfstools and mtools";
  DosTestPc pc;
  for (int n : {1, 2, 10}) {
    std::string image = pc.Host("Disk " + std::to_string(n) + ".img");
    pc.Write("FILE" + std::to_string(n) + ".TXT");
    Shell("mkfs.fat -C '" + image + "' 360 >/dev/null && mcopy -i '" + image + "' '" +
          pc.Host("FILE" + std::to_string(n) + ".TXT") + "' ::/");
  }
  Shell("cd '" + pc.dir.path().string() + "' && zip -q set.zip 'Disk 10.img' 'Disk 2.img' 'Disk 1.img'");
  pc.description.drives[0].folders = {pc.Host("set.zip")};
  DosMachine& dos = pc.Boot();
  EXPECT_EQ(dos.MediaStatus(), "A: disk 1/3 set.zip:Disk 1.img");
  ASSERT_TRUE(dos.InsertDisk('A', 3));
  EXPECT_EQ(dos.MediaStatus(), "A: disk 3/3 set.zip:Disk 10.img");
  EXPECT_EQ(dos.ListingProbe("A:FILE10.TXT"), 0);
  EXPECT_EQ(dos.ListingProbe("A:FILE2.TXT"), dos_error::kNoMatch);
  ASSERT_TRUE(dos.NextDisk('A'));
  EXPECT_EQ(dos.MediaStatus(), "A: disk 1/3 set.zip:Disk 1.img");
}

TEST(ContainerDrives, CdromListsItsFilesHasNothingFreeAndDeniesWrites) {
  if (!Have("xorriso")) GTEST_SKIP() << "needs xorriso";
  DosTestPc pc;
  pc.Write("disc/KESTALY1.EXE", std::string(1000, 'x'));
  pc.Write("disk1/KESTALY1.EXE", std::string(1000, 'x'));
  Shell("xorriso -as mkisofs -quiet -J -o '" + pc.Host("cd.iso") + "' '" + pc.Host("disc") + "' 2>/dev/null");
  pc.description.drives.push_back({'D', DriveDescription::Kind::Cdrom, {pc.Host("cd.iso")}, {}});
  DosMachine& dos = pc.Boot();
  pc.console.PlaceCursor(9, 1);
  EXPECT_EQ(dos.ListingProbe("D:KESTALY1.EXE"), 0);
  EXPECT_EQ(pc.Row(10), "KESTALY1.EXE");
  EXPECT_EQ(pc.Row(11), " 0 Bytes free");
  // What a write gets: a floppy's tab, a CD-ROM's refusal.
  EXPECT_EQ(dos.DeleteMatching("A:KESTALY1.EXE"), dos_error::kWriteProtected);
  EXPECT_EQ(dos.DeleteMatching("D:KESTALY1.EXE"), dos_error::kAccessDenied);
  EXPECT_EQ(dos.MakeDirectory("D:\\KT"), dos_error::kMakeDirectoryFailed);
  EXPECT_EQ(dos.RunCommand("D:").exitCode, 0);
  EXPECT_EQ(dos.CurrentDirectory(), "D:\\");
  EXPECT_EQ(dos.MediaStatus(), "A: disk 1/2");  // the CD-ROM has no door to show
}

}  // namespace
}  // namespace kt::platform::test
