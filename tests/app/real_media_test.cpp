// Whole installations from real media: floppy images of every period size
// (and early disks without a parameter block) installing byte for byte what
// the same disks install as folders; attributes set on an image honoured as
// on a folder; sets whose archives were made by each era's archiver with
// each method, behind stubs of every kind; unsupported and damaged archives;
// damaged images that send the installer down its disk-problem path.
#include <gtest/gtest.h>

#include "app/demo_support.h"
#include "app/real_media_support.h"
#include "support/legacy_zip_writer.h"
#include "support/shared_samples.h"

namespace kt::test::real_media {
namespace {
namespace fs = std::filesystem;

constexpr char kUpToDirectory[] = "<Enter><Enter><Enter><Enter>C<Enter><Enter>";
// Disk 2 asked for twice with the same disk in the drive; the snaps show
// each answer to it.
constexpr char kDisk2Twice[] =
    "<Disk A:2><Enter><Snap shown><Enter><Snap then><Enter><Enter><Enter><Enter><Enter><Enter><Enter>";
constexpr char kAfterDirectory[] = "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";

constexpr std::size_t kLongMember = 2'600'000;  // fits a 2.88 M disk even stored

std::string Failure(const RunResult& run) { return run.standardError + "\n" + run.screenText; }

bool SnapShows(const fs::path& file, const std::string& text) {
  if (!fs::exists(file)) return false;
  return ScreenShows(ParseScreenFile(ReadFile(file)), text);
}

// Test names from the cases' own names.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// Skips the test (not only the helper) when a tool is missing.
#define NEED(...)            \
  do {                       \
    Need(__VA_ARGS__);       \
    if (IsSkipped()) return; \
  } while (0)

class RealMedia : public ::testing::Test {
 protected:
  void Need(const std::vector<std::string>& tools) {
    std::string missing = MissingTools(tools);
    if (!missing.empty()) GTEST_SKIP() << "needs the Debian packages: " << missing;
  }
  TempDir dir_;
};

// ---------------------------------------------------------------------------
// Floppy images of every size.

struct ImageCase {
  const char* name;
  const char* format;
  void (*early)(const fs::path& image);  // makes it an early-DOS disk, or null
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class FloppyImageSizes : public RealMedia, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FloppyImageSizes, InstallTheSameTreeAsTheirFilesInFolders) {
  NEED({"zip", "mkfs.fat", "mcopy"});
  const ImageCase& c = GetParam();
  const SetContent content = SmallContent();
  auto folders = WriteSet(dir_ / "set", content, InfoZipPacker(true, Stub::kSmallMz));
  auto images = MakeFloppyImages(folders, FloppyFormatNamed(c.format), dir_.path());
  if (c.early)
    for (const fs::path& image : images) c.early(image);

  // The folders are what mtools reads off the images.
  std::vector<fs::path> copied;
  for (std::size_t k = 0; k < images.size(); ++k) {
    copied.push_back(dir_ / ("out" + std::to_string(k + 1)));
    CopyImageOut(images[k], copied.back());
  }
  RunResult fromFolders = Install(copied, dir_ / "C-folders", dir_.path(), kWholeInstallation);
  ASSERT_EQ(fromFolders.exitStatus, 0) << Failure(fromFolders);
  RunResult fromImages = Install(images, dir_ / "C-images", dir_.path(), kWholeInstallation);
  ASSERT_EQ(fromImages.exitStatus, 0) << Failure(fromImages);

  InstalledFiles installed = ReadInstalled(dir_ / "C-images/KT");
  EXPECT_EQ(Differences(ReadInstalled(dir_ / "C-folders/KT"), installed), "");
  EXPECT_EQ(Differences(InstalledTree(content), installed), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryPeriodSize, FloppyImageSizes,
    ::testing::Values(ImageCase{"160K", "160K", nullptr}, ImageCase{"180K", "180K", nullptr},
                      ImageCase{"320K", "320K", nullptr}, ImageCase{"360K", "360K", nullptr},
                      ImageCase{"720K", "720K", nullptr}, ImageCase{"1200K", "1200K", nullptr},
                      ImageCase{"1440K", "1440K", nullptr}, ImageCase{"1680K", "1680K", nullptr},
                      ImageCase{"DMF", "DMF", nullptr}, ImageCase{"2880K", "2880K", nullptr},
                      // Geometry from the size and the media byte alone.
                      ImageCase{"360K_without_parameter_block", "360K", BlankParameterBlock},
                      ImageCase{"160K_without_parameter_block", "160K", BlankParameterBlock},
                      ImageCase{"360K_without_boot_signature", "360K", RemoveBootSignature}),
    CaseName());

TEST_F(RealMedia, FoldersAndImagesOfDifferentSizesMixInOneSet) {
  NEED({"zip", "mkfs.fat", "mcopy"});
  const SetContent content = SmallContent();
  auto folders = WriteSet(dir_ / "set", content, InfoZipPacker(true, Stub::kSmallMz));
  fs::path disk2 = dir_ / "DISK2.IMG", disk3 = dir_ / "DISK3.IMG";
  MakeFloppyImage(disk2, FloppyFormatNamed("360K"), folders[1]);
  MakeFloppyImage(disk3, FloppyFormatNamed("2880K"), folders[2]);
  RunResult run = Install({folders[0], disk2, disk3}, dir_ / "C", dir_.path(), kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(Differences(InstalledTree(content), ReadInstalled(dir_ / "C/KT")), "");
}

// ---------------------------------------------------------------------------
// Attributes set with mattrib on an image act as on a folder's file.

struct AttributeCase {
  const char* name;
  int disk;          // 1-3
  const char* file;  // on that disk
  const char* mattrib;
  int attributes;    // the same, as DOS attribute bits on the folder's file
  const char* keys;  // after the directory name
  int exitStatus;
  const char* shown;         // on a snap or the last screen
  const char* notInstalled;  // a file the installation lacks, or null
};
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class ImageAttributes : public RealMedia, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ImageAttributes, AreHonouredAsOnFolders) {
  NEED({"zip", "mkfs.fat", "mcopy", "mattrib"});
  const AttributeCase& c = GetParam();
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kSmallMz));
  auto images = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
  const std::size_t disk = static_cast<std::size_t>(c.disk - 1);
  SetImageAttributes(images[disk], c.mattrib, c.file);
  fs::path onFolder = folders[disk] / c.file;
  if (c.attributes & 0x01)
    fs::permissions(onFolder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  if (c.attributes & ~0x01) SetFolderAttributes(onFolder, c.attributes & ~0x01);

  const std::string keys = std::string(kUpToDirectory) + c.keys;
  // Each run snaps into its own folder.
  auto run = [&](const std::vector<fs::path>& disks, const std::string& name) {
    fs::create_directories(dir_ / name);
    return Install(disks, dir_ / ("C-" + name), dir_.path(), keys, {"--snap-dir", (dir_ / name).string()});
  };
  RunResult fromFolders = run(folders, "folders");
  RunResult fromImages = run(images, "images");

  EXPECT_EQ(fromImages.exitStatus, c.exitStatus) << Failure(fromImages);
  EXPECT_EQ(fromFolders.exitStatus, c.exitStatus) << Failure(fromFolders);
  EXPECT_EQ(fromImages.screenText, fromFolders.screenText);
  for (const char* snap : {"shown.txt", "then.txt"})
    EXPECT_EQ(ReadFile(dir_ / "images" / snap), ReadFile(dir_ / "folders" / snap)) << snap;
  EXPECT_TRUE(ScreenShows(fromImages.screen, c.shown) || SnapShows(dir_ / "images/shown.txt", c.shown))
      << "no \"" << c.shown << "\"\n"
      << fromImages.screenText;
  EXPECT_EQ(Differences(ReadInstalled(dir_ / "C-folders/KT"), ReadInstalled(dir_ / "C-images/KT")), "");
  if (c.notInstalled) {
    EXPECT_FALSE(fs::exists(dir_ / "C-images/KT" / c.notInstalled));
  }
  if (c.exitStatus == 5) {
    EXPECT_NE(fromImages.standardOutput.find(std::string(c.notInstalled) + " failed to copy"),
              std::string::npos)
        << fromImages.standardOutput;
    EXPECT_EQ(fromImages.standardOutput.find("Installed"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HiddenAndReadOnly, ImageAttributes,
    ::testing::Values(
        // A hidden archive is not found by the probe of disk 2: asked for again, then given up.
        AttributeCase{"hidden_archive_on_disk2", 2, "KESTALY2.EXE", "+h", 0x02, kDisk2Twice, 1,
                      "Unable to locate KESTALY2.EXE on drive A:", nullptr},
        AttributeCase{"hidden_first_archive", 1, "KESTALY1.EXE", "+h", 0x02, kAfterDirectory, 1,
                      "Unable to locate KESTALY1.EXE on drive A:", nullptr},
        // A read file is copied whatever its attributes say.
        AttributeCase{"read_only_read_file", 1, "KT-READ.ME", "+r", 0x01, kAfterDirectory, 0,
                      "END OF INSTALL", nullptr},
        // A hidden read file is not found by COPY, so it is not installed,
        // and the run says so, with a status of its own.
        AttributeCase{"hidden_read_file", 1, "KT-READ.ME", "+h", 0x02, kAfterDirectory, 5, "END OF INSTALL",
                      "KT-READ.ME"},
        // A system file is as unseen as a hidden one: the manuals are missing.
        AttributeCase{"system_manuals_on_disk3", 3, "MANUALS.EXE", "+s", 0x04,
                      "<Disk A:2><Enter><Disk A:3><Enter><Enter><Snap shown><Enter><Enter>", 0,
                      "Unable to locate the file `MANUALS.EXE' on distribution disk # 3", "KT-MAN1.DOC"}),
    CaseName());

// ---------------------------------------------------------------------------
// Sets whose archives use each format and method.

struct FormatCase {
  const char* name;
  std::function<Packer()> packer;
  std::vector<std::string> tools;
  const char* images;            // a floppy format to put the set on, or null: folders
  const char* method = nullptr;  // an LHA method the archives must be written with
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ArchiveFormats : public RealMedia, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ArchiveFormats, InstallEveryMemberByteForByte) {
  const FormatCase& c = GetParam();
  std::vector<std::string> tools = c.tools;
  if (c.images) tools.insert(tools.end(), {"mkfs.fat", "mcopy"});
  NEED(tools);
  const SetContent content = LongContent(kLongMember);
  std::vector<fs::path> disks = WriteSet(dir_ / "set", content, c.packer());
  if (c.method) {
    ASSERT_NE(ReadFile(disks[2] / "KESTALY3.EXE").find(c.method), std::string::npos)
        << "the archiver wrote no " << c.method << " member";
  }
  if (c.images) disks = MakeFloppyImages(disks, FloppyFormatNamed(c.images), dir_.path());
  RunResult run = Install(disks, dir_ / "C", dir_.path(), kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(Differences(InstalledTree(content), ReadInstalled(dir_ / "C/KT")), "");
}

constexpr int kShrunk = static_cast<int>(LegacyMethod::kShrunk);
constexpr int kImploded = static_cast<int>(LegacyMethod::kImploded);

std::vector<FormatCase> FormatCases() {
  const std::vector<std::string> zip = {"zip"}, jlha = {"jlha"}, java = {"java", "javac"}, arj = {"arj"};
  return {
      {"zip_store", [] { return InfoZipPacker(false, Stub::kSmallMz); }, zip, "2880K"},
      {"zip_deflate", [] { return InfoZipPacker(true, Stub::kLargeMz); }, zip, "1440K"},
      {"zip_deflate_plain", [] { return InfoZipPacker(true, Stub::kNone); }, zip, nullptr},
      {"zip_shrink", [] { return LegacyZipPacker(kShrunk, 0, Stub::kSmallMz); }, {}, "2880K"},
      {"zip_implode_4k_two_trees", [] { return LegacyZipPacker(kImploded, 0, Stub::kSmallMz); }, {}, nullptr},
      {"zip_implode_8k_two_trees",
       [] { return LegacyZipPacker(kImploded, kImplode8kWindow, Stub::kLargeMz); },
       {},
       nullptr},
      {"zip_implode_4k_three_trees",
       [] { return LegacyZipPacker(kImploded, kImplodeLiteralTree, Stub::kSmallMz); },
       {},
       "2880K"},
      {"zip_implode_8k_three_trees",
       [] { return LegacyZipPacker(kImploded, kImplode8kWindow | kImplodeLiteralTree, Stub::kSmallMz); },
       {},
       nullptr},
      {"lha_lh0_jlha", [] { return JlhaPacker("az", Stub::kSmallMz); }, jlha, "2880K", "-lh0-"},
      {"lha_lh5_jlha", [] { return JlhaPacker("a", Stub::kLargeMz); }, jlha, nullptr, "-lh5-"},
      {"lha_lh6_jlha", [] { return JlhaPacker("ao6", Stub::kCom); }, jlha, "1440K", "-lh6-"},
      {"lha_lh7_jlha", [] { return JlhaPacker("ao7", Stub::kNone); }, jlha, nullptr, "-lh7-"},
      {"lha_lh1_level0", [] { return JavaLhaPacker("-lh1-", 0, Stub::kSmallMz); }, java, nullptr, "-lh1-"},
      {"lha_lh4_level1", [] { return JavaLhaPacker("-lh4-", 1, Stub::kSmallMz); }, java, nullptr, "-lh4-"},
      {"lha_lh5_level0", [] { return JavaLhaPacker("-lh5-", 0, Stub::kLargeMz); }, java, nullptr, "-lh5-"},
      {"lha_lh5_level2", [] { return JavaLhaPacker("-lh5-", 2, Stub::kCom); }, java, nullptr, "-lh5-"},
      {"larc_lzs_level1", [] { return JavaLhaPacker("-lzs-", 1, Stub::kSmallMz); }, java, nullptr, "-lzs-"},
      {"larc_lz5_level2", [] { return JavaLhaPacker("-lz5-", 2, Stub::kSmallMz); }, java, "2880K", "-lz5-"},
      {"larc_lz4_level0", [] { return StoredLhaPacker("-lz4-", 0, Stub::kSmallMz); }, java, nullptr, "-lz4-"},
      {"pmarc_pm0_level0", [] { return StoredLhaPacker("-pm0-", 0, Stub::kLargeMz); }, java, nullptr,
       "-pm0-"},
      {"arj_m0", [] { return ArjPacker(0, Stub::kSmallMz); }, arj, "2880K"},
      {"arj_m1", [] { return ArjPacker(1, Stub::kLargeMz); }, arj, nullptr},
      {"arj_m2", [] { return ArjPacker(2, Stub::kSmallMz); }, arj, nullptr},
      {"arj_m3", [] { return ArjPacker(3, Stub::kSmallMz); }, arj, "1440K"},
      {"arj_m4", [] { return ArjPacker(4, Stub::kNone); }, arj, nullptr},
  };
}

INSTANTIATE_TEST_SUITE_P(EachFormatAndMethod, ArchiveFormats, ::testing::ValuesIn(FormatCases()), CaseName());

// Reduce has no encoder here: the real sample's member, behind a stub, is
// disk 2's archive; its bytes are those of the shrink sample's member.
TEST_F(RealMedia, ReducedSampleInstallsAsDisk2) {
  NEED({"zip", "unzip"});
  const fs::path samples = SharedSamples() / "fixtures" / "zip-legacy";
  if (!fs::exists(samples / "reduce4.zip")) KT_WITHOUT_SAMPLE("no " << samples / "reduce4.zip");
  ShellResult original = RunShell("unzip -p " + Quote((samples / "shrink.zip").string()) + " S.BIN");
  ASSERT_EQ(original.status, 0) << original.output;
  ASSERT_EQ(original.output.size(), 2048u);

  SetContent content = SmallContent();
  auto disks = WriteSet(dir_ / "set", content, InfoZipPacker(true, Stub::kSmallMz));
  WriteFile(disks[1] / "KESTALY2.EXE", MzStub(2048) + ReadFile(samples / "reduce4.zip"));
  content.kestaly2 = {{"R.BIN", original.output}};
  RunResult run = Install(disks, dir_ / "C", dir_.path(), kWholeInstallation);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(Differences(InstalledTree(content), ReadInstalled(dir_ / "C/KT")), "");
}

// ---------------------------------------------------------------------------
// Unsupported and damaged archives.

struct RefusedCase {
  const char* name;
  std::function<void(const fs::path& root, SetContent& content)> make;  // writes root/DISK1..3
  std::vector<std::string> tools;
  const char* shown;
  const char* notShown;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArchives : public RealMedia, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArchives, EndUnsuccessfulWithTheirOwnMessage) {
  const RefusedCase& c = GetParam();
  NEED(c.tools);
  SetContent content = LongContent(kLongMember);
  c.make(dir_ / "set", content);
  std::vector<fs::path> disks = {dir_ / "set/DISK1", dir_ / "set/DISK2", dir_ / "set/DISK3"};
  RunResult run = Install(disks, dir_ / "C", dir_.path(), kWholeInstallation);
  EXPECT_EQ(run.exitStatus, 1) << Failure(run);
  EXPECT_TRUE(ScreenShows(run.screen, c.shown)) << "no \"" << c.shown << "\"\n" << run.screenText;
  EXPECT_FALSE(ScreenShows(run.screen, c.notShown)) << run.screenText;
  // Whatever is installed has its right bytes: nothing half-written stays.
  const Tree expected = InstalledTree(content);
  for (const auto& [name, file] : ReadInstalled(dir_ / "C/KT")) {
    if (name == "KESTALY1.EXE" || name == "KESTALY2.EXE" || name == "KESTALY3.EXE" || name == "MANUALS.EXE")
      continue;  // the copied archives stay when the expansion stops
    auto member = expected.find(name);
    if (member == expected.end()) {
      ADD_FAILURE() << name << " is left and is no member";
    } else {
      EXPECT_TRUE(member->second == file.bytes) << name << " is left with other bytes";
    }
  }
}

std::vector<RefusedCase> RefusedCases() {
  auto zipSet = [](bool deflate) {
    return [deflate](const fs::path& root, const SetContent& content) {
      return WriteSet(root, content, InfoZipPacker(deflate, Stub::kSmallMz));
    };
  };
  return {
      {"zip_method_12",
       [zipSet](const fs::path& root, SetContent& content) {
         auto disks = zipSet(false)(root, content);
         SetZipMethod(disks[0] / "KESTALY1.EXE", "KT.FXP", 12);
       },
       {"zip"},
       "KT.FXP: compression method 12 not supported",
       "Archive is damaged"},
      {"lha_lh2_without_decoder",
       [](const fs::path& root, SetContent& content) {
         WriteSet(root, content, JavaLhaPacker("-lh5-", 1, Stub::kSmallMz));
         // Text, so that jLHA keeps the method rather than storing.
         content.kestaly2["FOXPRO.OVL"] = ReadFile(root / "DISK1/KT-READ.ME") + std::string(6000, 'x');
         JavaLhaPacker("-lh2-", 1, Stub::kSmallMz)(root / "DISK2/KESTALY2.EXE", content.kestaly2);
       },
       {"java", "javac"},
       "FOXPRO.OVL: compression method -lh2- not supported",
       "Archive is damaged"},
      {"lha_lh3_without_decoder",
       [](const fs::path& root, SetContent& content) {
         WriteSet(root, content, JavaLhaPacker("-lh5-", 1, Stub::kSmallMz));
         // Text, so that jLHA keeps the method rather than storing.
         content.kestaly2["FOXPRO.OVL"] = ReadFile(root / "DISK1/KT-READ.ME") + std::string(6000, 'x');
         JavaLhaPacker("-lh3-", 2, Stub::kSmallMz)(root / "DISK2/KESTALY2.EXE", content.kestaly2);
       },
       {"java", "javac"},
       "FOXPRO.OVL: compression method -lh3- not supported",
       "Archive is damaged"},
      {"zip_deflate_damaged",
       [zipSet](const fs::path& root, SetContent& content) {
         auto disks = zipSet(true)(root, content);
         FlipZipMemberByte(disks[2] / "KESTALY3.EXE", "FOXPRUN.EXE");
       },
       {"zip"},
       "Archive is damaged",
       "not supported"},
      {"zip_stored_damaged",
       [zipSet](const fs::path& root, SetContent& content) {
         auto disks = zipSet(false)(root, content);
         FlipZipMemberByte(disks[0] / "KESTALY1.EXE", "DATA/LEDGER.DBF");
       },
       {"zip"},
       "Archive is damaged",
       "not supported"},
      {"lha_lh5_damaged",
       [](const fs::path& root, SetContent& content) {
         auto disks = WriteSet(root, content, JlhaPacker("a", Stub::kSmallMz));
         FlipByteAt(disks[2] / "KESTALY3.EXE", 0.5);  // inside the long member
       },
       {"jlha"},
       "Archive is damaged",
       "not supported"},
      {"arj_m1_damaged",
       [](const fs::path& root, SetContent& content) {
         auto disks = WriteSet(root, content, ArjPacker(1, Stub::kSmallMz));
         FlipByteAt(disks[2] / "KESTALY3.EXE", 0.5);
       },
       {"arj"},
       "Archive is damaged",
       "not supported"},
  };
}

INSTANTIATE_TEST_SUITE_P(UnsupportedOrDamaged, RefusedArchives, ::testing::ValuesIn(RefusedCases()),
                         CaseName());

// ---------------------------------------------------------------------------
// Damaged floppy images.

struct DamagedImageCase {
  const char* name;
  void (*damage)(const fs::path& image);
};
void PrintTo(const DamagedImageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFloppyImages : public RealMedia, public ::testing::WithParamInterface<DamagedImageCase> {};

// The disk's directory is whole, so its probe finds the archive; reading
// it fails, COPY says so, and the run ends as one whose archive is missing
// does: at the archive's deletion, never in a hang or a crash.
TEST_P(DamagedFloppyImages, FailTheCopyAndEndTheRun) {
  NEED({"zip", "mkfs.fat", "mcopy"});
  // A large stub gives disk 2's archive clusters enough to damage.
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kLargeMz));
  auto images = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
  GetParam().damage(images[1]);

  const std::string keys =
      "<Enter><Enter><Enter><Enter>C<Enter><Enter><Disk A:2><Enter><Snap disk3><Disk "
      "A:3><Enter><Enter><Enter>";
  fs::create_directories(dir_ / "snaps");
  RunResult run = Install(images, dir_ / "C", dir_.path(), keys, {"--snap-dir", (dir_ / "snaps").string()});
  EXPECT_EQ(run.exitStatus, 2) << Failure(run);
  EXPECT_NE(run.screenText.find("Error 53  at pgm-ctr: 40021"), std::string::npos) << run.screenText;
  EXPECT_FALSE(fs::exists(dir_ / "C/KT/KESTALY2.EXE")) << "copied from a damaged disk";
  EXPECT_TRUE(run.standardOutput.starts_with("Stopped by DOS error 53 at pgm-ctr 40021: C:\\KT ("))
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("KESTALY2.EXE failed to copy (Read fault reading drive A)"),
            std::string::npos)
      << run.standardOutput;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "C"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kt-write-")) << entry.path();
}

void TruncateInsideKestaly2(const fs::path& image) {
  std::uint64_t size = 0;
  std::uint64_t data = FileDataOffset(image, "KESTALY2.EXE", &size);
  fs::resize_file(image, data + size / 2);
}

INSTANTIATE_TEST_SUITE_P(LoopedOrTruncated, DamagedFloppyImages,
                         ::testing::Values(DamagedImageCase{
                             "chain_loops", [](const fs::path& image) { LoopChain(image, "KESTALY2.EXE"); }}),
                         CaseName());

// A read file on a broken chain: COPY says so and the installer goes on, as
// its steps read no copy's outcome; the run reaches the success screen but
// names the file it lost and ends with a status of its own, never
// "Installed".
TEST_F(RealMedia, ReadFileOnABrokenChainIsNamedAtTheEnd) {
  NEED({"zip", "mkfs.fat", "mcopy"});
  SetContent content = SmallContent();
  content.readFiles["KT-FEATU.DOC"] = std::string(20000, 'F');  // clusters enough to loop
  auto folders = WriteSet(dir_ / "set", content, InfoZipPacker(true, Stub::kSmallMz));
  auto images = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
  LoopChain(images[0], "KT-FEATU.DOC");
  RunResult run = Install(images, dir_ / "C", dir_.path(), kWholeInstallation);
  EXPECT_EQ(run.exitStatus, 5) << Failure(run);
  EXPECT_TRUE(ScreenShows(run.screen, "END OF INSTALL"));
  EXPECT_EQ(
      run.standardOutput,
      "Not complete: C:\\KT is " + (dir_ / "C/KT").string() +
          ", but KT-FEATU.DOC failed to copy (Read fault reading drive A); copy it from the distribution "
          "disks\n");
  Tree expected = InstalledTree(content);
  expected.erase("KT-FEATU.DOC");
  EXPECT_EQ(Differences(expected, ReadInstalled(dir_ / "C/KT")), "");
}

// Cut short before its data area, an image cannot be a disk at all; cut
// inside a file, it lacks what the disk holds: either way the drive is
// refused before the run, saying why, and nothing is copied.
TEST_F(RealMedia, ImageTruncatedBeforeItsLastClusterIsRefusedBeforeTheRun) {
  NEED({"zip", "mkfs.fat", "mcopy"});
  auto folders = WriteSet(dir_ / "set", SmallContent(), InfoZipPacker(true, Stub::kLargeMz));
  const struct {
    const char* where;
    void (*cut)(const fs::path& image);
    const char* says;
  } kCuts[] = {
      {"inside the first FAT", [](const fs::path& image) { fs::resize_file(image, 4096); },
       "truncated image"},
      {"inside the archive", TruncateInsideKestaly2, "its boot sector says a 1,474,560-byte disk"},
  };
  for (const auto& cut : kCuts) {
    SCOPED_TRACE(cut.where);
    fs::remove_all(dir_ / "C");
    fs::create_directories(dir_ / "C");
    auto images = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_.path());
    cut.cut(images[1]);
    RunResult run = Install(images, dir_ / "C", dir_.path(), kWholeInstallation);
    EXPECT_EQ(run.exitStatus, 64) << Failure(run);
    EXPECT_NE(run.standardError.find(cut.says), std::string::npos) << run.standardError;
    EXPECT_TRUE(fs::is_empty(dir_ / "C"));
  }
}

}  // namespace
}  // namespace kt::test::real_media
