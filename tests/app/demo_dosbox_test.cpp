// The installed tree runs under DOSBox, the tool users start the
// application with: KT.BAT prints its banner there; and DOSBox's DIR shows
// the dates of what was written into an image and of the demo floppies.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

TEST(DemoDosbox, InstalledKtBatRuns) {
  if (!HaveProgram("dosbox")) GTEST_SKIP() << "dosbox is not installed";
  TempDir dir;
  WriteFile(dir / "install.keys", kWholeInstallation);
  ShellResult install = RunShell("cd " + Quote(dir.path().string()) + " && " + Quote(KT_INSTALL_BINARY) +
                                 " --keys install.keys");
  ASSERT_EQ(install.status, 0) << install.output;

  // COMMAND /C, since DOS redirects no batch file's output by itself.
  WriteFile(dir / "dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount c \"" +
                                     (dir / "kt-pc/C").string() +
                                     "\"\nc:\ncd \\KT\ncommand /c KT > OUT.TXT\nexit\n");
  ShellResult dosbox =
      RunShell("cd " + Quote(dir.path().string()) +
                   " && HOME=. SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf",
               60);
  ASSERT_EQ(dosbox.status, 0) << dosbox.output;
  EXPECT_EQ(ReadFile(dir / "kt-pc/C/KT/OUT.TXT"),
            "KESTREL TALLYBOOK 4.0\r\n"
            "Demo installation is working\r\n"
            "Program files, data files and FoxPro run-time are in place\r\n");
}

// DIR of one folder of an image under DOSBox: imgmount, the listing into a
// folder mounted beside it.
std::string DosboxListing(const fs::path& dir, const std::string& mount, const std::string& folder) {
  fs::create_directories(dir / "out");
  fs::remove(dir / "out/DIR.TXT");
  WriteFile(dir / "dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\n" + mount +
                                     "\nmount d \"" + (dir / "out").string() + "\"\ndir " + folder +
                                     " > d:\\DIR.TXT\nexit\n");
  ShellResult dosbox =
      RunShell("cd " + Quote(dir.string()) +
                   " && HOME=. SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf",
               60);
  EXPECT_EQ(dosbox.status, 0) << dosbox.output;
  return fs::exists(dir / "out/DIR.TXT") ? ReadFile(dir / "out/DIR.TXT") : dosbox.output;
}

// DOSBox 0.74 shows a FAT entry's creation date, which DOS itself leaves
// zero: each entry written carries its own date there too. A copied file
// keeps the set's date, a made directory the clock's. (DOSBox 0.74 reads
// no FAT32.)
TEST(DemoDosbox, ShowsTheDatesOfWhatWasWrittenIntoAnImage) {
  if (!HaveProgram("dosbox")) GTEST_SKIP() << "dosbox is not installed";
  for (const char* flags : {"16", "8 --fat12"}) {
    SCOPED_TRACE(flags);
    TempDir dir;
    const fs::path image = dir / "pc.img";
    ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-hdd-image").string()) + " " + Quote(image.string()) +
                       " " + flags + " >/dev/null")
                  .status,
              0);
    WriteFile(dir / "install.keys", kWholeInstallation);
    ShellResult install =
        RunShell("cd " + Quote(dir.path().string()) + " && TZ=UTC " + Quote(KT_INSTALL_BINARY) +
                 " --keys install.keys --clock 2001-02-03T04:05:06 --floppy " +
                 Quote("A=" + JoinCommas(DemoDisks())) + " --hdd C=pc.img");
    ASSERT_EQ(install.status, 0) << install.output;
    const std::string listing = DosboxListing(dir.path(), "imgmount c pc.img -t hdd -fs fat", "c:\\KT");
    EXPECT_NE(listing.find("..             <DIR>            03-02-2001  4:05"), std::string::npos) << listing;
    EXPECT_NE(listing.find("KT       BAT                139 15-03-1994 10:00"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("1980"), std::string::npos) << listing;
  }
  // The demo set's own floppy images, as kt-make-demo-set writes them.
  TempDir dir;
  ASSERT_EQ(RunShell(Quote((BuildDir() / "kt-make-demo-set").string()) + " --images " +
                     Quote(dir.path().string()) + " >/dev/null")
                .status,
            0);
  const std::string listing = DosboxListing(dir.path(), "imgmount a disk1.img -t floppy", "a:\\");
  EXPECT_NE(listing.find("KESTALY1 EXE"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("1980"), std::string::npos) << listing;
}

}  // namespace
}  // namespace kt::test
