// Nothing reaches outside a drive's host folder: host links are not
// followed, ".." stops at the drive's root, and names DOS cannot have stay
// invisible.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "dos_test_pc.h"
#include "platform/drives/host/host_folder.h"

namespace kt::platform::test {
namespace {

namespace fs = std::filesystem;

TEST(ConfinementTest, OpeningBeneathRefusesLinksAndClimbing) {
  kt::test::TempDir dir;
  fs::create_directories(dir / "root/sub");
  fs::create_directories(dir / "outside");
  kt::test::WriteFile(dir / "root/sub/file", "in");
  kt::test::WriteFile(dir / "outside/secret", "out");
  fs::create_directory_symlink(dir / "outside", dir / "root/out");
  fs::create_directory_symlink("sub", dir / "root/inner");
  fs::create_symlink(dir / "outside/secret", dir / "root/secret");
  UniqueFd root;
  ASSERT_EQ(OpenHostFolder((dir / "root").string(), root), 0);
  struct Case {
    const char* relative;
    bool opens;
  } cases[] = {
      {"sub/file", true},
      {"sub", true},
      {"out/secret", false},
      {"secret", false},
      {"inner/file", false},
      {"../outside/secret", false},
      {"sub/../../outside/secret", false},
  };
  for (auto open : {&OpenBeneath, &OpenBeneathByWalk}) {
    for (const auto& c : cases) {
      UniqueFd fd;
      EXPECT_EQ(open(root.get(), c.relative, O_RDONLY, 0, fd) == 0, c.opens) << c.relative;
    }
  }
}

TEST(ConfinementTest, DosSeesNeitherLinksNorLongNamesAndCannotClimbOut) {
  DosTestPc pc;
  fs::create_directories(pc.dir / "outside");
  pc.Write("outside/SECRET.TXT", "secret");
  fs::create_directory_symlink(pc.dir / "outside", pc.dir / "c/OUT");
  fs::create_symlink(pc.dir / "outside/SECRET.TXT", pc.dir / "c/LINK.TXT");
  pc.Write("c/longfilename.txt");
  pc.Write("c/readme.txt", "lower");
  DosMachine& dos = pc.Boot();
  pc.console.PlaceCursor(1, 1);
  EXPECT_EQ(dos.ListingProbe("C:\\*.*"), 0);
  EXPECT_EQ(pc.Row(2), "README  .TXT");  // matched without regard to case
  EXPECT_EQ(dos.ChangeDirectory("C:\\OUT"), 76);
  EXPECT_EQ(dos.ListingProbe("C:\\..\\OUTSIDE\\*.*"), 76);
  EXPECT_EQ(dos.DeleteMatching("C:LINK.TXT"), 53);
  EXPECT_EQ(dos.RunCommand("COPY C:\\..\\OUTSIDE\\SECRET.TXT C:\\").exitCode, 1);
  EXPECT_EQ(dos.RunCommand("COPY C:README.TXT C:\\OUT").exitCode, 1);  // not over the unseen link
  EXPECT_TRUE(fs::is_symlink(pc.dir / "c/OUT"));
  EXPECT_EQ(pc.Listing("outside"), "SECRET.TXT");
  EXPECT_EQ(pc.Read("outside/SECRET.TXT"), "secret");
}

}  // namespace
}  // namespace kt::platform::test
