// Floppy images in the preserving formats: told from raw images by content
// whatever their name, written by LibDsk's dsktrans from raw images that
// mkfs.fat and mcopy made, and read back sector for sector as the raw
// image holds them, from a file and from memory alike.
#include "platform/drives/floppy_formats/floppy_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives/fat_test_support.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "support/teledisk_writer.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using kt::test::HaveTools;
using kt::test::Shell;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string WholeDevice(BlockDevice& device) {
  std::string bytes(device.Size(), '\0');
  EXPECT_EQ(device.Read(0, bytes.data(), bytes.size()), 0);
  return bytes;
}

TEST(FloppyImageFormat, IsToldByItsFirstBytes) {
  struct Case {
    std::string head;
    const char* format;
  };
  const Case cases[] = {
      {"IMD 1.18: 01/02/1990 10:00:00", "ImageDisk"},
      {std::string("TD\0\x20\x15", 5), "Teledisk"},
      {std::string("td\0\x20\x15", 5), "Teledisk"},  // advanced compression
      {std::string("CQ\x14\0", 4), "CopyQM"},
      {"MV - CPCEMU Disk-File\r\n", "CPCEMU DSK"},
      {"EXTENDED CPC DSK File\r\nDisk-Info", "extended DSK"},
      {"LBS\x01"
       "DSK",
       "LibDsk block store"},
      {"QRST", "Quick Release Sector Transfer"},
      // A FAT boot sector's jump, and near misses of the signatures.
      {"\xEB\x3C\x90MSDOS5.0", "raw"},
      {"IMD", "raw"},
      {"EXTENDED CPC", "raw"},
      {"CQ\x13", "raw"},
      {"", "raw"},
  };
  for (const Case& c : cases) {
    const FloppyFormat& format = FloppyFormatOf(Bytes(c.head));
    EXPECT_EQ(format.name, c.format) << c.head;
    EXPECT_EQ(format.Raw(), std::string_view(c.format) == "raw") << c.head;
  }
}

// The names a container's member may carry to be taken for an image.
TEST(FloppyImageFormat, NamesComeFromTheTable) {
  for (const char* name : {"a.img", "B.IMA", "c.vfd", "d.flp", "e.dsk", "f.imd", "g.TD0", "h.cqm"})
    EXPECT_TRUE(NamedLikeFloppyImage(name)) << name;
  for (const char* name : {"readme.txt", "img", "disk.img.txt", "a.im", ".imdx"})
    EXPECT_FALSE(NamedLikeFloppyImage(name)) << name;
  EXPECT_EQ(FloppyFormats().back().name, "raw");
}

struct ConvertedCase {
  const char* type;  // dsktrans -otype
  int kilobytes;
  const char* mkfsOptions;
};
void PrintTo(const ConvertedCase& c, std::ostream* os) { *os << c.type << "_" << c.kilobytes; }

class ConvertedImages : public ::testing::TestWithParam<ConvertedCase> {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "mcopy", "dsktrans"}))
      GTEST_SKIP() << "needs the Debian packages dosfstools, mtools, libdsk-utils";
  }
  kt::test::TempDir dir_;
};

// Every sector as the raw image has it, and the size the format records,
// whatever the file is called.
TEST_P(ConvertedImages, ReadAsTheRawImageTheyWereMadeFrom) {
  const ConvertedCase& c = GetParam();
  auto raw = dir_ / "raw.img";
  kt::test::MakeImage(raw, static_cast<std::uint64_t>(c.kilobytes), c.mkfsOptions);
  kt::test::WriteFile(dir_ / "FILE.BIN", kt::test::NoiseOf(static_cast<std::size_t>(c.kilobytes) * 600, 7));
  int status = 0;
  std::string said = Shell("mcopy -i " + raw.string() + " " + (dir_ / "FILE.BIN").string() + " ::/", &status);
  ASSERT_EQ(status, 0) << said;
  // Named as a raw image would be: the content decides.
  auto converted = dir_ / "disk1.img";
  said = Shell("dsktrans -otype " + std::string(c.type) + " " + raw.string() + " " + converted.string(),
               &status);
  ASSERT_EQ(status, 0) << said;
  const std::string expected = kt::test::ReadFile(raw);

  std::string problem;
  auto fromFile = OpenFloppyImage(converted.string(), problem);
  ASSERT_TRUE(fromFile) << problem;
  EXPECT_FALSE(fromFile->Writable());
  ASSERT_EQ(fromFile->Size(), expected.size());
  EXPECT_TRUE(WholeDevice(*fromFile) == expected);

  auto fromMemory = OpenFloppyImageBytes(Bytes(kt::test::ReadFile(converted)), "set.zip:disk1.img", problem);
  ASSERT_TRUE(fromMemory) << problem;
  ASSERT_EQ(fromMemory->Size(), expected.size());
  EXPECT_TRUE(WholeDevice(*fromMemory) == expected);
  // Reads past the end are refused, as on a raw image.
  char byte = 0;
  EXPECT_NE(fromMemory->Read(expected.size(), &byte, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, ConvertedImages,
                         ::testing::Values(ConvertedCase{"imd", 1440, ""}, ConvertedCase{"tele", 1440, ""},
                                           ConvertedCase{"copyqm", 1440, ""}, ConvertedCase{"edsk", 1440, ""},
                                           ConvertedCase{"dsk", 720, "-g 2/9 -s 2 -r 112 -M 0xF9"},
                                           ConvertedCase{"ldbs", 1440, ""}, ConvertedCase{"qrst", 1440, ""},
                                           // One side, and the largest disk.
                                           ConvertedCase{"imd", 160, "-g 1/8 -s 1 -r 64 -M 0xFE"},
                                           ConvertedCase{"tele", 2880, "-g 2/36 -s 2 -r 240 -M 0xF0"}),
                         [](const ::testing::TestParamInfo<ConvertedCase>& param) {
                           return std::string(param.param.type) + "_" + std::to_string(param.param.kilobytes);
                         });

// Teledisk's advanced compression, which no tool here writes: our writer's
// images, plain and compressed, read as the disk they were made from. A
// disk of text and of noise has long matches, literals, and enough symbols
// for the adaptive code to be rebuilt many times.
TEST(TelediskImages, PlainAndAdvancedReadAsTheirDisk) {
  std::string raw;
  for (int line = 0; raw.size() < 368640 / 2; ++line)
    raw += "LEDGER ENTRY " + std::to_string(line * 7919 % 100000) + " BALANCE CARRIED FORWARD\r\n";
  raw.resize(368640 / 2);
  raw += kt::test::NoiseOf(368640 / 4, 9);
  raw.resize(368640, '\xF6');
  for (bool advanced : {false, true}) {
    std::string image = kt::test::WriteTeledisk(raw, {40, 2, 9, advanced});
    if (advanced) {
      EXPECT_LT(image.size(), raw.size() * 6 / 10);
    }
    std::string problem;
    auto device = OpenFloppyImageBytes(Bytes(image), "disk1.td0", problem);
    ASSERT_TRUE(device) << advanced << ": " << problem;
    ASSERT_EQ(device->Size(), raw.size()) << advanced;
    EXPECT_TRUE(WholeDevice(*device) == raw) << advanced;
  }
  // LibDsk's own expansion, as a peer, reads our packer's image alike.
  if (!HaveTools({"dsktrans"})) GTEST_SKIP() << "needs the Debian package libdsk-utils";
  kt::test::TempDir dir;
  kt::test::WriteFile(dir / "advanced.td0", kt::test::WriteTeledisk(raw, {40, 2, 9, true}));
  int status = 0;
  std::string said = Shell("TMPDIR=" + dir.path().string() + " dsktrans -format ibm360 -otype raw " +
                               (dir / "advanced.td0").string() + " " + (dir / "out.img").string(),
                           &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_TRUE(kt::test::ReadFile(dir / "out.img") == raw);
}

TEST(FloppyImageBytes, RawBytesAreTheDisk) {
  std::string raw = kt::test::NoiseOf(368640, 3);
  std::string problem;
  auto device = OpenFloppyImageBytes(Bytes(raw), "disk1.img", problem);
  ASSERT_TRUE(device) << problem;
  EXPECT_FALSE(device->Writable());
  EXPECT_TRUE(WholeDevice(*device) == raw);
  char byte = 0;
  EXPECT_NE(device->Write(0, &byte, 1), 0);
}

TEST(FloppyImageBytes, DamagedOrTinyImagesAreRefusedSayingWhy) {
  std::string problem;
  EXPECT_FALSE(OpenFloppyImageBytes(Bytes("IMD 1.18"), "a.imd", problem));
  EXPECT_NE(problem.find("a.imd: too small"), std::string::npos) << problem;

  // An ImageDisk header whose tracks are noise.
  std::string imd = "IMD 1.18: 01/01/1990 00:00:00\r\n\x1a" + kt::test::NoiseOf(4000, 5);
  EXPECT_FALSE(OpenFloppyImageBytes(Bytes(imd), "set.zip:b.imd", problem));
  EXPECT_NE(problem.find("set.zip:b.imd: a damaged ImageDisk image"), std::string::npos) << problem;
}

}  // namespace
