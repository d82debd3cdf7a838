// Reading FAT volumes made and filled by mkfs.fat and mtools: every floppy
// size and a FAT16 disk, attributes and names, early disks without a
// parameter block, and damaged or foreign images.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/dos.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::FatOptions;
using platform::OpenFatVolume;
using platform::Volume;
using platform::VolumeEntry;
using platform::VolumePath;
namespace dos_error = platform::dos_error;
namespace attribute = platform::dos_attribute;

// A macro, not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the test running without its tools.
#define REQUIRE_TOOLS()                                                 \
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mattrib"})) \
  GTEST_SKIP() << "needs dosfstools and mtools"

// The id 7 and the name disk1.img come back in later checks: in volumeId, in Describe and at the
// start of a refusal's text. The volume stays null when the image is refused, so look at the error
// before using it.
std::unique_ptr<Volume> Open(platform::BlockDevice& device, int& error, std::string& problem) {
  std::unique_ptr<Volume> volume;
  error = OpenFatVolume(device, FatOptions{7, "disk1.img"}, volume, problem);
  return volume;
}

// Keeps the order of the listing, so comparing the result with a list of names checks the sorting
// too.
std::vector<std::string> Names(const std::vector<VolumeEntry>& entries) {
  std::vector<std::string> names;
  for (const VolumeEntry& entry : entries) names.push_back(entry.dosName);
  return names;
}

// The variable turns off the checks mtools makes of a disk's parameters, which could otherwise
// refuse an unusual layout.
std::string Mtools(const std::string& command) { return Shell("MTOOLS_SKIP_CHECK=1 " + command); }

struct FloppyCase {
  const char* name;
  std::uint64_t kilobytes;
  const char* options;
  // Bytes of BIG.BIN; it must leave room for the rest of the tree. On the 160K disk, 100,000 bytes
  // go beside 20 files of 700 bytes, which take two 512-byte clusters apiece, 20,480 bytes more.
  std::size_t bigFile;
};

class FatSizesTest : public testing::TestWithParam<FloppyCase> {};

// A tree with a multi-cluster subdirectory, an empty file and a file of
// most of the disk, read back through the volume byte for byte.
TEST_P(FatSizesTest, ReadsEveryFileOfEverySize) {
  REQUIRE_TOOLS();
  const FloppyCase& c = GetParam();
  TempDir dir;
  std::filesystem::path image = dir / "disk.img";
  MakeImage(image, c.kilobytes, c.options);
  std::filesystem::create_directories(dir / "src/SUB/DEEP");
  std::vector<std::pair<std::string, std::string>> files = {
      {"BIG.BIN", Pattern(c.bigFile, 1)}, {"EMPTY.DAT", ""}, {"README.TXT", "read me\r\n"}};
  for (const auto& [name, content] : files) WriteFile(dir / "src" / name, content);
  // With DEEP, "." and ".." these make 23 entries of 32 bytes, 736 in all: more than the 16
  // entries a 512-byte cluster holds, so on such disks listing SUB has to follow its chain.
  for (int i = 0; i < 20; ++i)
    WriteFile(dir / "src/SUB" / ("F" + std::to_string(i) + ".TXT"), Pattern(700, i));
  WriteFile(dir / "src/SUB/DEEP/LAST.TXT", "deep");
  Mtools("mcopy -s -i '" + image.string() + "' '" + (dir / "src").string() + "'/* ::/");

  FileDevice device(image, false);
  int error = 0;
  std::string problem;
  auto volume = Open(device, error, problem);
  ASSERT_EQ(error, 0) << problem;
  EXPECT_TRUE(volume->ReadOnly());

  std::vector<VolumeEntry> root;
  ASSERT_EQ(volume->List({}, root), 0);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"BIG.BIN", "EMPTY.DAT", "README.TXT", "SUB"}));
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadWhole(*volume, {}, name, error, 3000), content) << name;
    EXPECT_EQ(error, 0) << name;
  }
  std::vector<VolumeEntry> sub;
  ASSERT_EQ(volume->List({"SUB"}, sub), 0);
  // The 20 files and DEEP; "." and ".." are not listed.
  ASSERT_EQ(sub.size(), 21u);
  // The order is that of the characters, not the numbers: F10.TXT comes before F2.TXT.
  EXPECT_TRUE(std::is_sorted(sub.begin(), sub.end(), [](const VolumeEntry& a, const VolumeEntry& b) {
    return a.dosName < b.dosName;
  }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(ReadWhole(*volume, {"SUB"}, "F" + std::to_string(i) + ".TXT", error), Pattern(700, i));
  EXPECT_EQ(ReadWhole(*volume, {"SUB", "DEEP"}, "LAST.TXT", error), "deep");
  // mtools counts the free space on its own, so a wrong cluster count or a misread FAT entry shows
  // here even when the files read back well.
  EXPECT_EQ(volume->FreeBytes(), MtoolsFreeBytes(image));
}

// The options spell out what distinguishes a format: sectors per cluster (-s), root entries (-r),
// media byte (-M), heads and sectors per track (-g). For the DMF disk, 2 heads of 21 sectors on 80
// tracks make 3,360 sectors, the 1680 K given. Names use underscores because gtest takes only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Floppies, FatSizesTest,
    testing::Values(FloppyCase{"160K", 160, "-s 1 -r 64 -M 0xFE -g 1/8", 100000},
                    FloppyCase{"180K", 180, "-s 1 -r 64 -M 0xFC -g 1/9", 120000},
                    FloppyCase{"320K", 320, "-s 2 -r 112 -M 0xFF -g 2/8", 250000},
                    FloppyCase{"360K", 360, "", 300000}, FloppyCase{"720K", 720, "", 600000},
                    FloppyCase{"1200K", 1200, "", 1000000}, FloppyCase{"1440K", 1440, "", 1200000},
                    FloppyCase{"1680K_DMF", 1680, "-s 4 -r 16 -g 2/21", 1400000},
                    FloppyCase{"2880K", 2880, "", 2500000}, FloppyCase{"32M_FAT16", 32768, "", 5000000},
                    FloppyCase{"4096_byte_sectors", 16384, "-S 4096", 3000000}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FatReadTest, AttributesNamesAndWhatIsNoFile) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::filesystem::path image = dir / "disk.img";
  MakeImage(image, 1440, "-n 'DISK ONE'");
  // The content of a file is its own name, so reading one back under its short alias proves which
  // file the alias leads to.
  for (const char* name :
       {"PLAIN.TXT", "HIDDEN.SYS", "LOCKED.DOC", "SYSTEM.BIN", "GONE.TMP", "Long file name.text"})
    WriteFile(dir / name, name);
  std::string img = "'" + image.string() + "'";
  std::filesystem::create_directory(dir / "FOLDER");
  Mtools("mcopy -i " + img + " '" + (dir / "FOLDER").string() + "' " + "'" + dir.path().string() +
         "'/*.* ::/");
  Mtools("mcopy -i " + img + " '" + (dir / "Long file name.text").string() + "' ::/");
  Mtools("mattrib -i " + img + " +h ::/HIDDEN.SYS");
  Mtools("mattrib -i " + img + " +r ::/LOCKED.DOC");
  Mtools("mattrib -i " + img + " +s ::/SYSTEM.BIN");
  // Copied first and then deleted, so that the root holds a deleted entry for the listing to pass
  // over.
  Mtools("mdel -i " + img + " ::/GONE.TMP");

  FileDevice device(image, false);
  int error = 0;
  std::string problem;
  auto volume = Open(device, error, problem);
  ASSERT_EQ(error, 0) << problem;
  std::vector<VolumeEntry> root;
  ASSERT_EQ(volume->List({}, root), 0);
  // No label, no long-name pieces, no deleted entry: the long name shows as its alias.
  ASSERT_EQ(Names(root), (std::vector<std::string>{"FOLDER", "HIDDEN.SYS", "LOCKED.DOC", "LONGFI~1.TEX",
                                                   "PLAIN.TXT", "SYSTEM.BIN"}));
  // The search result is used without a test for the end, so the name must be in root; the
  // ASSERT_EQ on the names above stops the test otherwise. The mask drops other bits, such as
  // archive, which the checks below do not expect.
  auto attributesOf = [&](const std::string& name) {
    return std::find_if(root.begin(), root.end(), [&](const VolumeEntry& e) { return e.dosName == name; })
               ->attributes &
           (attribute::kReadOnly | attribute::kHidden | attribute::kSystem | attribute::kDirectory);
  };
  EXPECT_EQ(attributesOf("HIDDEN.SYS"), attribute::kHidden);
  EXPECT_EQ(attributesOf("LOCKED.DOC"), attribute::kReadOnly);
  EXPECT_EQ(attributesOf("SYSTEM.BIN"), attribute::kSystem);
  EXPECT_EQ(attributesOf("PLAIN.TXT"), 0);
  EXPECT_EQ(attributesOf("FOLDER"), attribute::kDirectory);
  EXPECT_EQ(ReadWhole(*volume, {}, "LONGFI~1.TEX", error), "Long file name.text");

  // The same file gives the same identity however it is found, in any case.
  VolumeEntry found;
  // Asked for in lower case, found under the stored upper-case name, with the id given in Open and
  // the fileId that List gave.
  ASSERT_EQ(volume->Find({}, "plain.txt", found), 0);
  EXPECT_EQ(found.dosName, "PLAIN.TXT");
  EXPECT_EQ(found.volumeId, 7u);
  EXPECT_EQ(found.fileId,
            std::find_if(root.begin(), root.end(), [](auto& e) { return e.dosName == "PLAIN.TXT"; })->fileId);
  EXPECT_NE(found.stamp.date, 0);

  std::unique_ptr<platform::VolumeFile> file;
  std::vector<VolumeEntry> listing;
  // A last name that is not there, or is of the wrong kind, gives kNoMatch: the deleted file, the
  // label, a directory opened as a file. A path that cannot be walked gives kPathNotFound, also
  // when a part of it is a file.
  EXPECT_EQ(volume->Find({}, "GONE.TMP", found), dos_error::kNoMatch);
  EXPECT_EQ(volume->Find({}, "DISK ONE", found), dos_error::kNoMatch);
  EXPECT_EQ(volume->OpenFile({}, "FOLDER", file), dos_error::kNoMatch);
  EXPECT_EQ(volume->List({"NOWHERE"}, listing), dos_error::kPathNotFound);
  EXPECT_EQ(volume->List({"PLAIN.TXT"}, listing), dos_error::kPathNotFound);
  EXPECT_EQ(volume->OpenFile({"NOWHERE"}, "PLAIN.TXT", file), dos_error::kPathNotFound);
  EXPECT_EQ(volume->Describe({}), "disk1.img");
  // Describe only puts the text together: FOLDER has no SUB, and no error comes of it.
  EXPECT_EQ(volume->Describe({"FOLDER", "SUB"}), "disk1.img:\\FOLDER\\SUB");
}

// An image's bytes to damage, with the offsets of its structures.
struct Fat12Image {
  std::vector<std::uint8_t> bytes;
  // The layout of a 1.44 M floppy in 512-byte sectors: one boot sector, two FATs of 9 (1 + 18 =
  // 19), then a root of 224 entries of 32 bytes, 14 sectors (19 + 14 = 33). Images of another size
  // need other numbers.
  static constexpr std::size_t kFat = 512, kFatBytes = 9 * 512, kRoot = 19 * 512, kData = 33 * 512;

  // Walks the 32-byte slots with no test for the end, so the name must be in the directory. It is
  // given as stored: eleven bytes, padded with blanks, no dot.
  std::size_t EntryAt(std::size_t directory, const char* name11) const {
    for (std::size_t at = directory;; at += 32)
      if (std::equal(name11, name11 + 11, bytes.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
  // The first cluster is a little-endian 16-bit number at offset 26 of the entry.
  std::uint32_t FirstCluster(std::size_t entry) const { return bytes[entry + 26] | bytes[entry + 27] << 8; }
  void SetCluster(std::size_t entry, std::uint32_t cluster) {
    bytes[entry + 26] = static_cast<std::uint8_t>(cluster);
    bytes[entry + 27] = static_cast<std::uint8_t>(cluster >> 8);
  }
  // Two 12-bit entries share three bytes. Clusters 4 and 5 lie in bytes 6 to 8 of the FAT: 4 is
  // read at byte 6 and takes the low 12 bits of the pair, 5 is read at byte 7 and takes the high
  // 12.
  std::uint32_t Next(std::uint32_t cluster) const {
    std::size_t at = kFat + cluster * 3 / 2;
    std::uint32_t pair = bytes[at] | bytes[at + 1] << 8;
    return cluster & 1 ? pair >> 4 : pair & 0xFFF;
  }
  // Writes both copies of the FAT, so that the damage is in the chain and not in a difference
  // between copies. The half byte that belongs to the neighbouring entry is kept. Setting cluster
  // 3 to 0xFEF puts F in the high half of byte 4 and FE in byte 5.
  void SetNext(std::uint32_t cluster, std::uint32_t value) {
    for (std::size_t copy = 0; copy < 2; ++copy) {
      std::size_t at = kFat + copy * kFatBytes + cluster * 3 / 2;
      if (cluster & 1) {
        bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0F) | (value << 4 & 0xF0));
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | (value >> 8 & 0x0F));
      }
    }
  }
  // Counts from 0, so n = 0 is the first cluster. The end of the chain is not tested: n must be
  // smaller than the number of clusters in the file.
  std::uint32_t NthCluster(std::size_t entry, int n) const {
    std::uint32_t cluster = FirstCluster(entry);
    while (n-- > 0) cluster = Next(cluster);
    return cluster;
  }
  std::size_t File() const { return EntryAt(kRoot, "FILE    BIN"); }
  std::size_t Sub() const { return EntryAt(kRoot, "SUB        "); }
};

class FatDamageTest : public testing::Test {
 protected:
  // A 1.44 M disk: FILE.BIN of 300,000 bytes, SUB holding one file.
  static void SetUpTestSuite() {
    // Leaves base_ null, which SetUp turns into a skip of the test.
    if (!HaveTools({"mkfs.fat", "mcopy"})) return;
    TempDir dir;
    MakeImage(dir / "disk.img", 1440);
    WriteFile(dir / "FILE.BIN", Pattern(300000, 9));
    std::filesystem::create_directory(dir / "SUB");
    WriteFile(dir / "SUB/INNER.TXT", "inner");
    std::string img = "'" + (dir / "disk.img").string() + "'";
    Mtools("mcopy -i " + img + " '" + (dir / "FILE.BIN").string() + "' '" + (dir / "SUB").string() + "' ::/");
    // Held in memory, since the directory with the image goes at the end of this function. The
    // tools run once for the suite, and the tests damage copies.
    base_ = new Fat12Image{ReadBytes(dir / "disk.img")};
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, and the bodies use base_ without looking.
    if (!base_) GTEST_SKIP() << "needs dosfstools and mtools";
  }
  static Fat12Image* base_;
};
Fat12Image* FatDamageTest::base_ = nullptr;

struct DamageCase {
  const char* name;
  // Applied to a copy of the sound image before it is opened.
  std::function<void(Fat12Image&)> damage;
  int listSub;   // List of SUB
  int readFile;  // OpenFile and reading FILE.BIN whole
};

// Damaged chains give the code of a damaged disk (72), never a hang or a
// read outside the device; the rest of the disk stays readable.
TEST_F(FatDamageTest, DamagedChainsAreMediaErrors) {
  // FILE.BIN has 586 clusters of 512 bytes, so links 3, 5 and 100 are well inside its chain. The
  // data area has 2,847 clusters, numbered 2 to 2848; 4000, 0xFEF (4079) and 0xFF0 (4080) lie past
  // it. The image cut to 204,800 bytes still holds the root but not all of FILE.BIN, nor SUB,
  // whose listing must fail too.
  const DamageCase cases[] = {
      {"file chain loops",
       [](Fat12Image& d) { d.SetNext(d.NthCluster(d.File(), 5), d.FirstCluster(d.File())); }, 0,
       dos_error::kMediaError},
      {"file chain leaves the data area", [](Fat12Image& d) { d.SetNext(d.FirstCluster(d.File()), 0xFEF); },
       0, dos_error::kMediaError},
      {"file chain ends early", [](Fat12Image& d) { d.SetNext(d.NthCluster(d.File(), 3), 0xFFF); }, 0,
       dos_error::kMediaError},
      {"file chain runs into a free cluster",
       [](Fat12Image& d) { d.SetNext(d.NthCluster(d.File(), 100), 0); }, 0, dos_error::kMediaError},
      {"file starts outside", [](Fat12Image& d) { d.SetCluster(d.File(), 4000); }, 0, dos_error::kMediaError},
      {"directory loops on itself",
       [](Fat12Image& d) {
         // A full cluster (no end entry) whose chain comes back to it.
         std::uint32_t sub = d.FirstCluster(d.Sub());
         // Clusters count from 2, hence sub - 2. The first 96 bytes are three slots, room for ".",
         // ".." and INNER.TXT; the other 13 get the deleted mark. Left zero, the first of them
         // would end the listing before the chain is followed. The data area starts on a multiple
         // of 512, so the loop stops at the end of the cluster.
         for (std::size_t at = Fat12Image::kData + (sub - 2) * 512 + 96; at % 512 != 0; at += 32)
           d.bytes[at] = 0xE5;
         // The cluster now follows itself, and List has to notice that instead of reading it again
         // without end.
         d.SetNext(sub, sub);
       },
       dos_error::kMediaError, 0},
      {"directory outside the data area", [](Fat12Image& d) { d.SetCluster(d.Sub(), 0xFF0); },
       dos_error::kMediaError, 0},
      {"image truncated inside the file", [](Fat12Image& d) { d.bytes.resize(200 * 1024); },
       dos_error::kMediaError, dos_error::kMediaError},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for this case, so that damage does not add up from one case to the next.
    Fat12Image image = *base_;
    c.damage(image);
    MemoryDevice device(image.bytes, false);
    int error = 0;
    std::string problem;
    auto volume = Open(device, error, problem);
    // A damaged chain does not keep the volume from opening; the error comes when the chain is
    // walked.
    ASSERT_EQ(error, 0) << problem;
    std::vector<VolumeEntry> entries;
    // The root of a FAT12 disk has a fixed place and no chain, so it lists in all these cases.
    EXPECT_EQ(volume->List({}, entries), 0);
    EXPECT_EQ(volume->List({"SUB"}, entries), c.listSub);
    ReadWhole(*volume, {}, "FILE.BIN", error, 65536);
    // Only the code is compared: what was read before the damage is not checked.
    EXPECT_EQ(error, c.readFile);
  }
}

// The floppy's parameter block made FAT32's: 16 sectors a FAT, root at
// cluster 2, no fixed root.
void Fat32Block(std::vector<std::uint8_t>& b) {
  // These bytes hold the floppy's extended fields, which in a FAT32 block are other fields: flags
  // at 40, version at 42, root cluster at 44. Cleared first, they cannot pass for FAT32 values.
  std::fill(b.begin() + 36, b.begin() + 90, 0);
  // A 16-bit FAT size (22) and a root entry count (17) of zero are what make the block FAT32's;
  // the FAT size is then read at 36.
  b[22] = b[23] = b[17] = b[18] = 0;
  b[36] = 16;
  b[44] = 2;
  // The media byte at the start of the FAT becomes a hard disk's, so that no floppy layout is used
  // in place of a block found faulty.
  b[512] = 0xF8;
}

struct RefusalCase {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  // A part of the expected text; the image's name comes before it.
  const char* problem;
};

TEST_F(FatDamageTest, ForeignAndBrokenImagesAreRefusedWithAReason) {
  // Numbers behind some cases: 4,096 bytes are 8 sectors, while the two FATs reach to sector 19.
  // Flags of 0x83 are bit 7, one FAT active, with number 3, where the disk has copies 0 and 1. A 1
  // in byte 43, the high byte of the version, makes it 1.0.
  const RefusalCase cases[] = {
      {"zeroed boot sector, odd size",
       [](auto& b) {
         b.resize(1000 * 1024);
         std::fill(b.begin(), b.begin() + 512, 0);
       },
       "no FAT file system (boot sector and media byte unknown)"},
      {"not a disk at all", [](auto& b) { std::fill(b.begin(), b.end(), 0x41); }, "no FAT file system"},
      // A hard-disk media byte, so that no floppy layout stands in for the block.
      {"zero sectors per cluster", [](auto& b) { b[13] = 0, b[512] = 0xF8; }, "0 sectors per cluster"},
      {"FAT too small for the clusters", [](auto& b) { b[22] = 1, b[23] = 0, b[512] = 0xF8; }, "cannot hold"},
      {"FATs beyond the image", [](auto& b) { b.resize(4096); }, "beyond the end of the image"},
      {"FAT32 block with a fixed root", [](auto& b) { Fat32Block(b), b[17] = 224; },
       "FAT32 parameter block gives a fixed root directory too"},
      {"FAT32 root outside the data area", [](auto& b) { Fat32Block(b), b[44] = 0; },
       "root directory starts at cluster 0"},
      {"FAT32 of a later version", [](auto& b) { Fat32Block(b), b[43] = 1; }, "FAT32 version is not 0.0"},
      {"FAT32 active FAT beyond the copies", [](auto& b) { Fat32Block(b), b[40] = 0x83; },
       "names FAT 3 as the active one"},
      {"too small to be a disk", [](auto& b) { b.resize(600); }, "no FAT file system"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = base_->bytes;
    c.damage(bytes);
    MemoryDevice device(bytes, false);
    int error = 0;
    std::string problem;
    auto volume = Open(device, error, problem);
    EXPECT_EQ(error, dos_error::kMediaError);
    // Unlike a damaged chain, these faults are found on opening, and no volume is handed out.
    EXPECT_FALSE(volume);
    EXPECT_TRUE(problem.starts_with("disk1.img: ")) << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// Early disks carry no parameter block: their layout comes from the image
// size and the media byte that starts the FAT; so does a floppy's whose
// block does not hold together.
TEST(FatReadTest, DisksWithoutParameterBlockByMediaByte) {
  REQUIRE_TOOLS();
  for (const auto& [kilobytes, options, garbage] :
       std::vector<std::tuple<int, std::string, bool>>{{160, "-s 1 -r 64 -M 0xFE -g 1/8", false},
                                                       {360, "", false},
                                                       {1440, "", false},
                                                       {1440, "", true}}) {
    SCOPED_TRACE(kilobytes);
    TempDir dir;
    std::filesystem::path image = dir / "disk.img";
    MakeImage(image, static_cast<std::uint64_t>(kilobytes), options);
    WriteFile(dir / "A.TXT", Pattern(20000, 3));
    Mtools("mcopy -i '" + image.string() + "' '" + (dir / "A.TXT").string() + "' ::/");
    std::vector<std::uint8_t> bytes = ReadBytes(image);
    if (garbage) {
      // The media byte in the FAT is left as it was, so size and media byte can still give the
      // layout. With a hard disk's media byte the same zero is refused, as the test above shows.
      bytes[13] = 0;  // no sectors per cluster, under a valid signature
    } else {
      // Clears the whole boot sector, signature included; the FAT behind it, with its media byte,
      // stays.
      std::fill(bytes.begin(), bytes.begin() + 512, 0);
    }
    MemoryDevice device(bytes, false);
    int error = 0;
    std::string problem;
    auto volume = Open(device, error, problem);
    ASSERT_EQ(error, 0) << problem;
    // At 512 bytes a cluster the file takes 40 clusters, so a layout with the wrong cluster size
    // or start of the data area would give other bytes.
    EXPECT_EQ(ReadWhole(*volume, {}, "A.TXT", error), Pattern(20000, 3));
    EXPECT_EQ(error, 0);
  }
}

}  // namespace
}  // namespace kt::test
