// Whole installations from sets in containers: a ZIP and a 7z of the raw
// images, a ZIP of ImageDisk images, a ZIP of the disk folders, ISO 9660 images holding the folders or
// the images in a floppy drive, and a flat set in an ISO's root as a CD-ROM
// drive; each installs the tree the folders install, bytes and dates. Then
// the command lines that are refused before the run.
#include <gtest/gtest.h>

#include <functional>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "app/real_media_support.h"

namespace kt::test::real_media {
namespace {
namespace fs = std::filesystem;

// The distribution drive is the CD-ROM, D:; no disk is changed.
constexpr char kCdromInstallation[] = "<Enter><Enter><Enter>DC<Enter><Enter><Enter><Enter><Enter><Enter>";

std::string Failure(const RunResult& run) { return run.standardError + "\n" + run.screenText; }

void RunOrFail(const std::string& command) {
  ShellResult shell = RunShell(command);
  ASSERT_EQ(shell.status, 0) << command << "\n" << shell.output;
}

// The program in workDir with the drives given, C: on cDrive.
RunResult InstallFrom(const std::vector<std::string>& drives, const fs::path& cDrive, const fs::path& workDir,
                      const std::string& keys) {
  fs::create_directories(cDrive);
  std::vector<std::string> arguments = drives;
  arguments.push_back("--hdd");
  arguments.push_back("C=" + cDrive.string());
  return RunKtInstall(arguments, keys, workDir);
}

// Where the set is: the disk folders DISK1..DISK3 and their images.
struct Set {
  fs::path root;  // holds DISK1, DISK2, DISK3
  std::vector<fs::path> images;
};

struct ContainerCase {
  const char* name;
  // Makes the container in dir and gives the drive options.
  std::function<std::vector<std::string>(const fs::path& dir, const Set& set)> make;
  const char* keys;
};

std::string Quoted(const std::vector<fs::path>& paths) {
  std::string list;
  for (const auto& path : paths) list += " " + Quote(path.filename().string());
  return list;
}

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

std::vector<ContainerCase> Cases() {
  auto inImages = [](const Set& set) { return "cd " + Quote(set.images[0].parent_path().string()) + " && "; };
  return {
      {"ZipOfImages",
       [=](const fs::path& dir, const Set& set) {
         RunOrFail(inImages(set) + "zip -q " + Quote((dir / "set.zip").string()) + Quoted(set.images));
         return std::vector<std::string>{"--floppy", "A=" + (dir / "set.zip").string()};
       },
       kWholeInstallation},
      {"SevenZipOfImages",
       [=](const fs::path& dir, const Set& set) {
         RunOrFail(inImages(set) + "7zz a -bd " + Quote((dir / "set.7z").string()) + Quoted(set.images) +
                   " >/dev/null");
         return std::vector<std::string>{"--floppy", "A=" + (dir / "set.7z").string()};
       },
       kWholeInstallation},
      {"ZipOfImdImages",
       [=](const fs::path& dir, const Set& set) {
         RunOrFail(
             inImages(set) +
             "for n in 1 2 3; do dsktrans -otype imd DISK$n.IMG \"Disk $n.imd\" >/dev/null 2>&1 || exit 1; "
             "done && zip -q " +
             Quote((dir / "imd.zip").string()) + " 'Disk 1.imd' 'Disk 2.imd' 'Disk 3.imd'");
         return std::vector<std::string>{"--floppy", "A=" + (dir / "imd.zip").string()};
       },
       kWholeInstallation},
      {"ZipOfFolders",
       [](const fs::path& dir, const Set& set) {
         RunOrFail("cd " + Quote(set.root.string()) + " && zip -qr " + Quote((dir / "folders.zip").string()) +
                   " DISK1 DISK2 DISK3");
         return std::vector<std::string>{"--floppy", "A=" + (dir / "folders.zip").string()};
       },
       kWholeInstallation},
      {"IsoOfFoldersInAFloppyDrive",
       [](const fs::path& dir, const Set& set) {
         RunOrFail("xorriso -as mkisofs -quiet -J -o " + Quote((dir / "folders.iso").string()) + " " +
                   Quote(set.root.string()) + " 2>/dev/null");
         return std::vector<std::string>{"--floppy", "A=" + (dir / "folders.iso").string()};
       },
       kWholeInstallation},
      {"IsoOfImagesInAFloppyDrive",
       [](const fs::path& dir, const Set& set) {
         RunOrFail("xorriso -as mkisofs -quiet -o " + Quote((dir / "images.iso").string()) + " " +
                   Quote(set.images[0].parent_path().string()) + " 2>/dev/null");
         return std::vector<std::string>{"--floppy", "A=" + (dir / "images.iso").string()};
       },
       kWholeInstallation},
      {"FlatIsoAsCdrom",
       [](const fs::path& dir, const Set& set) {
         fs::path flat = dir / "flat";
         fs::create_directories(flat);
         for (const char* disk : {"DISK1", "DISK2", "DISK3"})
           for (const auto& file : fs::directory_iterator(set.root / disk)) {
             // The copy keeps its date, which the disc then holds.
             fs::copy(file.path(), flat / file.path().filename());
             fs::last_write_time(flat / file.path().filename(), fs::last_write_time(file.path()));
           }
         RunOrFail("xorriso -as mkisofs -quiet -J -o " + Quote((dir / "flat.iso").string()) + " " +
                   Quote(flat.string()) + " 2>/dev/null");
         return std::vector<std::string>{"--cdrom", "D=" + (dir / "flat.iso").string()};
       },
       kCdromInstallation},
  };
}

class ContainerSets : public ::testing::TestWithParam<ContainerCase> {
 protected:
  TempDir dir_;
};

TEST_P(ContainerSets, InstallWhatTheFoldersInstall) {
  std::string missing = MissingTools({"zip", "7zz", "xorriso", "mkfs.fat", "mcopy", "dsktrans"});
  if (!missing.empty()) GTEST_SKIP() << "needs the Debian packages: " << missing;
  const SetContent content = SmallContent();
  Set set;
  set.root = dir_ / "set";
  auto folders = WriteSet(set.root, content, InfoZipPacker(true, Stub::kSmallMz));
  // The folders' own dates are what the images and containers keep.
  fs::create_directories(dir_ / "images");
  set.images = MakeFloppyImages(folders, FloppyFormatNamed("1440K"), dir_ / "images");
  RunResult reference = Install(folders, dir_ / "C-folders", dir_.path(), kWholeInstallation);
  ASSERT_EQ(reference.exitStatus, 0) << Failure(reference);

  const ContainerCase& c = GetParam();
  auto drives = c.make(dir_.path(), set);
  if (HasFatalFailure()) return;
  RunResult run = InstallFrom(drives, dir_ / "C", dir_.path(), c.keys);
  ASSERT_EQ(run.exitStatus, 0) << Failure(run);
  EXPECT_EQ(TreeDifferences(ReadTree(dir_ / "C-folders"), ReadTree(dir_ / "C"), true), "");
  EXPECT_EQ(Differences(ReadInstalled(dir_ / "C-folders/KT"), ReadInstalled(dir_ / "C/KT")), "");
}

INSTANTIATE_TEST_SUITE_P(EachShape, ContainerSets, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Refused before the run, with a line that says why.

TEST(ContainerRefusals, AreToldBeforeTheRun) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs zip";
  TempDir dir;
  WriteFile(dir / "READ.ME", "text");
  RunOrFail("cd " + Quote(dir.path().string()) + " && zip -q docs.zip READ.ME");
  fs::create_directories(dir / "folder");
  struct Refused {
    std::vector<std::string> drives;
    const char* says;
  };
  const Refused cases[] = {
      {{"--floppy", "A=docs.zip"},
       "drive A: docs.zip: no floppy images and no folders in this ZIP container; "
       "found READ.ME"},
      {{"--cdrom", "D=docs.zip"}, "drive D: docs.zip: not an ISO 9660 CD-ROM image"},
      {{"--cdrom", "D=folder"}, "CD-ROM drive D:: folder is a folder; give an ISO 9660 disc image"},
      {{"--cdrom", "D=docs.zip", "--cdrom", "D=other.iso"}, "drive D: is given twice"},
  };
  for (const auto& c : cases) {
    RunResult run = InstallFrom(c.drives, dir / "C", dir.path(), "<Enter>");
    EXPECT_EQ(run.exitStatus, 64) << c.says;
    EXPECT_NE(run.standardError.find(c.says), std::string::npos) << run.standardError;
  }
}

}  // namespace
}  // namespace kt::test::real_media
