// Whole installations from floppy images in the preserving formats: ImageDisk
// and Teledisk images that LibDsk's dsktrans wrote from raw images (mkfs.fat
// and mcopy) install the same tree, byte for byte and date for date, as the
// raw images do, at every period size, and so do advanced Teledisk images of
// our own packer; an ImageDisk image whose sector in an
// archive is missing or was read with a data error ends the run as a damaged
// disk does, never with wrong bytes.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "app/real_media_support.h"
#include "support/image_disk_writer.h"
#include "support/teledisk_writer.h"

namespace kt::test::real_media {
namespace {
namespace fs = std::filesystem;

std::string Failure(const RunResult& run) { return run.standardError + "\n" + run.screenText; }

// dsktrans -otype type; throws when it fails.
fs::path Convert(const fs::path& raw, const std::string& type, const fs::path& out) {
  ShellResult said = RunShell("dsktrans -otype " + type + " '" + raw.string() + "' '" + out.string() + "'");
  if (said.status != 0) throw std::runtime_error("dsktrans failed: " + said.output);
  return out;
}

class Preserved : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTools({"zip", "mkfs.fat", "mcopy", "dsktrans"});
    if (!missing.empty()) GTEST_SKIP() << "needs the Debian packages: " << missing;
  }
  TempDir dir_;
};

class PreservedImages : public Preserved, public ::testing::WithParamInterface<FloppyFormat> {};

TEST_P(PreservedImages, InstallTheTreeTheirRawImagesInstall) {
  const FloppyFormat& format = GetParam();
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kSmallMz));
  auto raw = MakeFloppyImages(folders, format, dir_.path());
  RunResult fromRaw = Install(raw, dir_ / "C-raw", dir_.path(), kWholeInstallation);
  ASSERT_EQ(fromRaw.exitStatus, 0) << Failure(fromRaw);
  const FileTree expected = ReadTree(dir_ / "C-raw/KT");

  for (const char* type : {"imd", "tele"}) {
    std::vector<fs::path> images;
    for (std::size_t k = 0; k < raw.size(); ++k)
      images.push_back(Convert(raw[k], type, dir_ / ("disk" + std::to_string(k + 1) + "." + type)));
    const fs::path c = dir_ / (std::string("C-") + type);
    RunResult run = Install(images, c, dir_.path(), kWholeInstallation);
    ASSERT_EQ(run.exitStatus, 0) << type << ": " << Failure(run);
    EXPECT_EQ(TreeDifferences(expected, ReadTree(c / "KT"), true), "") << type;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPeriodSize, PreservedImages, ::testing::ValuesIn(kFloppyFormats),
                         [](const ::testing::TestParamInfo<FloppyFormat>& param) {
                           return std::string(param.param.name);
                         });

// One set of three formats, each disk named as any other image.
TEST_F(Preserved, FormatsMixInOneSet) {
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kSmallMz));
  auto raw = MakeFloppyImages(folders, FloppyFormatNamed("720K"), dir_.path());
  std::vector<fs::path> disks = {Convert(raw[0], "imd", dir_ / "one.img"),
                                 Convert(raw[1], "tele", dir_ / "two.ima"), raw[2]};
  RunResult run = Install(disks, dir_ / "C", dir_.path(), kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(Differences(InstalledTree(SmallContent()), ReadInstalled(dir_ / "C/KT")), "");
}

// Teledisk's advanced compression, which no tool here writes: our packer's
// images install as their raw images do.
TEST_F(Preserved, AdvancedTelediskImagesInstallAsTheirRawImages) {
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kSmallMz));
  auto raw = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
  RunResult fromRaw = Install(raw, dir_ / "C-raw", dir_.path(), kWholeInstallation);
  ASSERT_EQ(fromRaw.exitStatus, 0) << Failure(fromRaw);
  std::vector<fs::path> images;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    images.push_back(dir_ / ("disk" + std::to_string(k + 1) + ".td0"));
    WriteFile(images.back(), WriteTeledisk(ReadFile(raw[k]), {80, 2, 18, true}));
  }
  RunResult run = Install(images, dir_ / "C", dir_.path(), kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(TreeDifferences(ReadTree(dir_ / "C-raw/KT"), ReadTree(dir_ / "C/KT"), true), "");
}

struct BadSectorCase {
  const char* name;
  ImdRecord record;
};
void PrintTo(const BadSectorCase& c, std::ostream* os) { *os << c.name; }

class BadSectors : public Preserved, public ::testing::WithParamInterface<BadSectorCase> {};

// The directory is whole, so the probe finds disk 2's archive; its copy
// meets the bad sector, COPY says so, and the run ends as for a missing
// archive, with nothing of it left under its name.
TEST_P(BadSectors, EndTheRunAsADamagedDisk) {
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kLargeMz));
  auto raw = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
  std::uint64_t size = 0;
  const std::uint64_t data = FileDataOffset(raw[1], "KESTALY2.EXE", &size);
  const std::size_t badSector = static_cast<std::size_t>((data + size / 2) / 512);
  const std::string bytes = ReadFile(raw[1]);
  const ImdRecord record = GetParam().record;
  WriteFile(dir_ / "disk2.imd", WriteImageDisk(bytes, ImdLayout{80, 2, 18}, [&](std::size_t s) {
              return s == badSector ? record : ImdCompressedWhereUniform(bytes, s, 512);
            }));

  const std::string keys =
      "<Enter><Enter><Enter><Enter>C<Enter><Enter><Disk A:2><Enter><Snap copied><Disk "
      "A:3><Enter><Enter><Enter>";
  fs::create_directories(dir_ / "snaps");
  RunResult run = Install({raw[0], dir_ / "disk2.imd", raw[2]}, dir_ / "C", dir_.path(), keys,
                          {"--snap-dir", (dir_ / "snaps").string()});
  EXPECT_EQ(run.exitStatus, 2) << Failure(run);
  EXPECT_TRUE(ScreenShows(ParseScreenFile(ReadFile(dir_ / "snaps/copied.txt")), "Read fault reading drive A"))
      << ReadFile(dir_ / "snaps/copied.txt");
  EXPECT_NE(run.screenText.find("Error 53  at pgm-ctr: 40021"), std::string::npos) << run.screenText;
  EXPECT_FALSE(fs::exists(dir_ / "C/KT/KESTALY2.EXE")) << "copied from a damaged disk";
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "C"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kt-write-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(MissingOrCrcError, BadSectors,
                         ::testing::Values(BadSectorCase{"unavailable", ImdRecord::kUnavailable},
                                           BadSectorCase{"data_error", ImdRecord::kDataError}),
                         [](const ::testing::TestParamInfo<BadSectorCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kt::test::real_media
