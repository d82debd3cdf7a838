// Sets in containers and CD-ROM images, read through libarchive: the
// natural order of disk names, where a container's disks lie, ZIP, 7z and
// ISO 9660 files made by zip, 7-Zip and xorriso opened as the disks of a
// floppy drive (images, else folders) or refused with what they hold, and
// an ISO 9660 image as a CD-ROM's volume.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos.h"
#include "platform/dos_words/dos_stamp.h"
#include "platform/drives/containers/cdrom_image.h"
#include "platform/drives/containers/container_disks.h"
#include "platform/drives/containers/natural_order.h"
#include "platform/drives/fat_test_support.h"
#include "platform/drives/media.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;
using platform::ContainerMember;
using platform::Volume;

// ---------------------------------------------------------------------------
// Natural order.

struct OrderCase {
  const char* a;
  const char* b;
  bool less;
};

TEST(NaturalOrder, NumbersByValueLettersWithoutCase) {
  const OrderCase cases[] = {
      {"Disk 2", "Disk 10", true},
      {"Disk 10", "Disk 2", false},
      {"disk2.img", "DISK3", true},
      {"KT Disk 3.ima", "KT Disk 12.ima", true},
      {"DISK9.IMG", "disk10.img", true},
      {"Disk 1", "Disk 1a", true},
      {"a007", "a8", true},
      {"a01", "a1", true},  // equal values: the bytes decide
      {"a1", "a01", false},
      {"b", "A", false},
      {"Disk 99999999999999999999", "Disk 100000000000000000000", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// ---------------------------------------------------------------------------
// Where a container's disks lie, from its listing.

ContainerMember File(const std::string& path) { return {0, path, false, 10, 0, 0644}; }
ContainerMember Folder(const std::string& path) { return {0, path, true, 0, 0, 0755}; }

struct LayoutCase {
  const char* name;
  std::vector<ContainerMember> members;
  const char* top;
  std::vector<std::string> files, folders;
};

TEST(DiskLayout, TakesTheTopLevelInNaturalOrderThroughWrappingFolders) {
  const LayoutCase cases[] = {
      {"images",
       {File("Disk 10.img"), File("Disk 2.img"), File("Disk 1.img")},
       "",
       {"Disk 1.img", "Disk 2.img", "Disk 10.img"},
       {}},
      {"wrapped images",
       {Folder("Set"), File("Set/disk2.ima"), File("Set/disk1.ima"), File("Set/readme.txt")},
       "Set/",
       {"disk1.ima", "disk2.ima", "readme.txt"},
       {}},
      {"folders without their own entries",
       {File("DISK2/B"), File("DISK1/A"), File("DISK10/C")},
       "",
       {},
       {"DISK1", "DISK2", "DISK10"}},
      {"wrapped twice", {File("a/b/DISK1/X"), File("a/b/DISK2/Y")}, "a/b/", {}, {"DISK1", "DISK2"}},
      // One folder of plain files is a disk, not a wrapper.
      {"one disk folder", {File("DISK1/KESTALY1.EXE"), File("DISK1/KT-READ.ME")}, "", {}, {"DISK1"}},
      {"files and folders", {File("README"), Folder("DISK1"), File("DISK1/A")}, "", {"README"}, {"DISK1"}},
      {"empty", {}, "", {}, {}},
  };
  for (const auto& c : cases) {
    auto layout = platform::LayOutDisks(c.members);
    EXPECT_EQ(layout.top, c.top) << c.name;
    EXPECT_EQ(layout.files, c.files) << c.name;
    EXPECT_EQ(layout.folders, c.folders) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Containers made by the real tools.

class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"zip", "7zz", "xorriso", "genisoimage", "mkfs.fat", "mcopy", "dsktrans"}))
      GTEST_SKIP() << "needs zip, 7zip, xorriso, genisoimage, dosfstools, mtools and libdsk-utils";
  }
  // A 360 K image holding DISK.TXT, "disk N".
  void MakeDisk(const fs::path& image, int n) {
    fs::create_directories(image.parent_path());
    MakeImage(image, 360);
    fs::path text = dir_ / ("disk" + std::to_string(n) + ".txt");
    WriteFile(text, "disk " + std::to_string(n));
    Run("mcopy -i '" + image.string() + "' '" + text.string() + "' ::/DISK.TXT");
  }
  void Run(const std::string& command) {
    int status = 0;
    std::string output = Shell(command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
  }
  std::vector<platform::ContainerDisk> Open(const fs::path& file) {
    platform::ContainerSource source;
    source.path = file.string();
    source.format = platform::ContainerFormatOf(source.path);
    std::uint64_t volumeId = 1;
    return platform::OpenContainerDisks(source, source.path, volumeId);
  }
  std::string Refusal(const fs::path& file) {
    try {
      std::uint64_t volumeId = 1;
      platform::OpenFloppyMedia(file.string(), volumeId);
    } catch (const platform::MediaError& refused) {
      return refused.what();
    }
    return "(opened)";
  }
  static std::string Text(Volume& volume, const std::string& name) {
    int error = 0;
    std::string bytes = ReadWhole(volume, {}, name, error);
    return error ? "error " + std::to_string(error) : bytes;
  }
  TempDir dir_;
};

struct PackCase {
  const char* name;
  const char* command;  // run in the folder of the images, makes "set"
};

TEST_F(Containers, ImagesInsideAreTheDisksInNaturalOrder) {
  const PackCase cases[] = {
      {"zip", "zip -q set 'Disk 10.img' 'Disk 2.img' 'Disk 1.img' && mv set.zip set"},
      {"7z", "7zz a -bd -t7z set 'Disk 10.img' 'Disk 2.img' 'Disk 1.img' >/dev/null && mv set.7z set"},
      {"iso_joliet", "mkdir d && mv *.img d && xorriso -as mkisofs -quiet -J -o set d 2>/dev/null"},
      {"zip_wrapped", "mkdir Set && mv *.img Set && zip -qr set Set && mv set.zip set"},
      // Images in an archival format, told by content: names end .imd.
      {"zip_of_imd",
       "for n in 1 2 10; do dsktrans -otype imd \"Disk $n.img\" \"d$n.imd\" >/dev/null 2>&1 && "
       "mv \"d$n.imd\" \"Disk $n.img\"; done && zip -q set 'Disk 10.img' 'Disk 2.img' 'Disk 1.img' && mv "
       "set.zip set"},
  };
  for (const auto& c : cases) {
    fs::path work = dir_ / c.name;
    MakeDisk(work / "Disk 1.img", 1);
    MakeDisk(work / "Disk 2.img", 2);
    MakeDisk(work / "Disk 10.img", 10);
    Run("cd '" + work.string() + "' && " + c.command);
    fs::path set = work / "set";
    auto disks = Open(set);
    ASSERT_EQ(disks.size(), 3u) << c.name;
    const char* names[] = {"Disk 1.img", "Disk 2.img", "Disk 10.img"};
    const char* texts[] = {"disk 1", "disk 2", "disk 10"};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(disks[k].name, set.string() + ":" + names[k]) << c.name;
      EXPECT_EQ(Text(*disks[k].volume, "DISK.TXT"), texts[k]) << c.name;
      EXPECT_TRUE(disks[k].volume->ReadOnly());
    }
  }
}

TEST_F(Containers, FoldersAreTheDisksWhenNoImageIsInside) {
  fs::path work = dir_ / "folders";
  for (const char* disk : {"DISK1", "DISK2", "DISK10"}) {
    WriteFile(work / disk / "FILE.TXT", std::string("on ") + disk);
    fs::create_directories(work / disk / "SUB");
    WriteFile(work / disk / "SUB" / "DEEP.DAT", Pattern(70000, 3));
    WriteFile(work / disk / "Long name.txt", "passed over");
  }
  fs::last_write_time(work / "DISK2" / "FILE.TXT",
                      fs::file_time_type::clock::now() - std::chrono::hours(5000));
  chmod((work / "DISK2" / "FILE.TXT").c_str(), 0444);
  WriteFile(work / "README.TXT", "a file beside the folders is no disk");
  for (const char* tool : {"zip -qr set.zip DISK10 DISK2 DISK1 README.TXT",
                           "7zz a -bd set.7z DISK10 DISK2 DISK1 README.TXT >/dev/null"}) {
    Run("cd '" + work.string() + "' && " + tool);
    std::string file = std::string(tool).find("7zz") == 0 ? "set.7z" : "set.zip";
    auto disks = Open(work / file);
    ASSERT_EQ(disks.size(), 3u) << tool;
    EXPECT_EQ(disks[1].name, (work / file).string() + ":DISK2");
    Volume& disk2 = *disks[1].volume;
    EXPECT_EQ(Text(disk2, "FILE.TXT"), "on DISK2");
    int error = 0;
    EXPECT_EQ(ReadWhole(disk2, {"SUB"}, "DEEP.DAT", error), Pattern(70000, 3)) << tool;
    std::vector<platform::VolumeEntry> root;
    ASSERT_EQ(disk2.List({}, root), 0);
    ASSERT_EQ(root.size(), 2u) << "FILE.TXT and SUB; the long name is not seen";
    EXPECT_EQ(root[0].dosName, "FILE.TXT");
    struct stat host {};
    stat((work / "DISK2" / "FILE.TXT").c_str(), &host);
    EXPECT_EQ(root[0].stamp, platform::DosStampFromHostTime(host.st_mtime)) << tool;
    EXPECT_TRUE(root[0].attributes & platform::dos_attribute::kReadOnly) << tool;
    EXPECT_TRUE(root[1].isDirectory);
    // A folder disk has what a 1.44 MB floppy would have left; the long
    // name takes room, as on a host folder.
    EXPECT_EQ(disk2.FreeBytes(), 1457664u - 512u - 70144u - 512u) << tool;
  }
}

TEST_F(Containers, AnythingElseIsRefusedSayingWhatIsInside) {
  struct RefusedCase {
    const char* name;
    const char* command;  // run in an empty folder, makes "set"
    const char* says;
  };
  const RefusedCase cases[] = {
      {"no disks",
       "echo a >README.TXT && echo b >SETUP.EXE && zip -q set README.TXT SETUP.EXE && mv set.zip set",
       "no floppy images and no folders in this ZIP container; found README.TXT, SETUP.EXE"},
      {"image too large",
       "head -c 3200000 /dev/zero >'Disk 1.img' && zip -q set 'Disk 1.img' && mv set.zip set",
       "Disk 1.img holds 3200000 bytes, more than a floppy image (at most 2.88 MB)"},
      {"image of nothing",
       "head -c 368640 /dev/zero >'Disk 1.img' && 7zz a -bd set.7z 'Disk 1.img' >/dev/null "
       "&& mv set.7z set",
       "Disk 1.img is no floppy image this PC reads"},
      {"encrypted", "mkdir DISK1 && echo a >DISK1/A && zip -qr -P secret set DISK1 && mv set.zip set",
       "set: member DISK1/A is encrypted; unpack it with its password first"},
      {"encrypted names",
       "mkdir DISK1 && echo a >DISK1/A && 7zz a -bd -psecret -mhe=on set.7z DISK1 >/dev/null "
       "&& mv set.7z set",
       "set: its member names are encrypted; unpack it with its password first"},
      {"truncated",
       "mkdir DISK1 && head -c 100000 /dev/urandom >DISK1/A && zip -qr set DISK1 && "
       "head -c 50000 set.zip >set",
       "damaged ZIP container"},
      {"iso of files",
       "mkdir d && echo a >'d/Read me.txt' && echo b >d/SETUP.EXE && "
       "xorriso -as mkisofs -quiet -J -o set d 2>/dev/null",
       "no floppy images and no folders in this ISO 9660 container; found Read me.txt, SETUP.EXE"},
      {"empty iso", "mkdir d && genisoimage -quiet -o set d", "it is empty"},
  };
  for (const auto& c : cases) {
    fs::path work = dir_ / c.name;
    fs::create_directories(work);
    Run("cd '" + work.string() + "' && " + c.command);
    std::string refusal = Refusal(work / "set");
    EXPECT_NE(refusal.find(c.says), std::string::npos) << c.name << ": " << refusal;
    if (std::string(c.name).rfind("encrypted", 0) == 0) {
      EXPECT_EQ(refusal.find("damaged"), std::string::npos) << refusal;
    }
    EXPECT_EQ(refusal.rfind((work / "set").string() + ": ", 0), 0u) << c.name << ": " << refusal;
  }
}

TEST_F(Containers, AHeaderClaimingMuchHoldsNoMemoryForIt) {
  // Two members of ten bytes whose headers claim 100 MB each.
  fs::path zip = dir_ / "claims.zip";
  Run("python3 -c \"import struct, zipfile, sys\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
      "z.writestr('DISK1/A.TXT', b'0123456789'); z.writestr('DISK2/B.TXT', b'0123456789'); z.close()\n"
      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
      "    i = b.find(sig)\n"
      "    while i >= 0: b[i + at:i + at + 4] = struct.pack('<I', 100000000); i = b.find(sig, i + 4)\n"
      "open(sys.argv[1], 'wb').write(b)\" '" +
      zip.string() + "'");
  // The child says what became of the container: refused, and why.
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    std::string outcome = "(opened)";
    try {
      std::uint64_t volumeId = 1;
      platform::OpenFloppyMedia(zip.string(), volumeId);
    } catch (const platform::MediaError& refused) {
      outcome = refused.what();
    }
    _exit(write(said[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  close(said[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, got);
  close(said[0]);
  // This child's own peak, not that of the tools run before it.
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Refused for the member whose data falls short of its header, in one line.
  EXPECT_EQ(outcome.rfind(zip.string() + ": DISK1/A.TXT: ", 0), 0u) << outcome;
  EXPECT_EQ(outcome.find('\n'), std::string::npos) << outcome;
  EXPECT_LT(usage.ru_maxrss, 60 * 1024) << "peak kilobytes of the child";
}

// ---------------------------------------------------------------------------
// An ISO 9660 image as a CD-ROM.

TEST_F(Containers, CdromImageShowsItsDosNamesAndStreamsItsFiles) {
  fs::path root = dir_ / "disc";
  const std::string big = Pattern(300000, 9);
  WriteFile(root / "KESTALY1.EXE", big);
  WriteFile(root / "kt-read.me", "read me");
  WriteFile(root / "Read me first.txt", "not an 8.3 name");
  WriteFile(root / "DOCS" / "A.TXT", "in a folder");
  for (const char* options : {"", "-J", "-r -J"}) {
    fs::path iso = dir_ / (std::string("cd") + options + ".iso");
    Run("xorriso -as mkisofs -quiet " + std::string(options) + " -o '" + iso.string() + "' '" +
        root.string() + "' 2>/dev/null");
    auto volume = platform::OpenMedia(iso.string(), platform::MediaUse::kCdrom, 7);
    std::vector<platform::VolumeEntry> entries;
    ASSERT_EQ(volume->List({}, entries), 0);
    std::string names;
    for (const auto& entry : entries) names += entry.dosName + " ";
    EXPECT_EQ(names, "DOCS KESTALY1.EXE KT-READ.ME ") << options;
    EXPECT_EQ(Text(*volume, "KT-READ.ME"), "read me") << options;
    int error = 0;
    EXPECT_EQ(ReadWhole(*volume, {"DOCS"}, "A.TXT", error), "in a folder");
    EXPECT_EQ(volume->FreeBytes(), 0u);
    EXPECT_TRUE(volume->ReadOnly());

    // Reads in any order give the file's bytes: forward, back, past the end.
    std::unique_ptr<platform::VolumeFile> file;
    ASSERT_EQ(volume->OpenFile({}, "KESTALY1.EXE", file), 0);
    ASSERT_EQ(file->Size(), big.size());
    for (std::uint64_t offset : {200000u, 1000u, 299990u, 0u, 150000u}) {
      std::string got(20, '\0');
      std::size_t count = 0;
      ASSERT_EQ(file->ReadAt(offset, got.data(), got.size(), count), 0);
      EXPECT_EQ(got.substr(0, count), big.substr(offset, 20)) << options << " at " << offset;
    }
    std::unique_ptr<platform::VolumeNewFile> created;
    EXPECT_NE(volume->CreateFile({}, "NEW.TXT", {}, created), 0);
  }
}

TEST_F(Containers, CdromDriveRefusesWhatIsNoDiscImage) {
  fs::path zip = dir_ / "set.zip";
  WriteFile(dir_ / "A.TXT", "a");
  Run("cd '" + dir_.path().string() + "' && zip -q set.zip A.TXT");
  for (const fs::path& file : {zip, fs::path(KT_SOURCE_DIR) / "README.md"}) {
    try {
      platform::OpenMedia(file.string(), platform::MediaUse::kCdrom, 1);
      ADD_FAILURE() << file << " opened as a CD-ROM";
    } catch (const platform::MediaError& refused) {
      EXPECT_NE(std::string(refused.what()).find("not an ISO 9660 CD-ROM image"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kt::test
