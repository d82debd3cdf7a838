// Helpers for whole runs on disk images: blank images made by the build's
// tool, trees read back and laid in with mtools, fsck.fat on the file
// system, floppy images of disk folders, a distribution set of a few
// megabytes, and runs of the program that can be killed part-way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kt::test {

// A FAT file system inside an image file: at byte offset of file.
struct FatImage {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  // "-i FILE@@OFFSET", quoted for the shell, for any mtools command.
  std::string MtoolsTarget() const;
};

// Empty when the tools are all on PATH, else what to install for them.
std::string MissingImageTools();

// Byte offset of the file system: 0 when sector 0 is a FAT boot sector
// (a superfloppy), else the first partition's start in the MBR.
std::uint64_t FileSystemOffset(const std::filesystem::path& image);

// build/kt-make-hdd-image FILE MB FLAGS...; fails the test when it fails.
FatImage MakeHardDiskImage(const std::filesystem::path& file, int megabytes, const std::string& flags = "");

// fsck.fat -n on a copy of the file system (fsck.fat takes no offset):
// empty when it reports nothing, else its report.
std::string FsckProblems(const FatImage& image);

// mcopy -s -m ::/DOS_PATH into the empty folder out: out/NAME, where NAME
// is the last part of dosPath. Empty when mcopy fails (then *report says why).
std::filesystem::path CopyOut(const FatImage& image, const std::string& dosPath,
                              const std::filesystem::path& out, std::string* report = nullptr);
// The host folder (and everything below it) into ::/ of the image.
void CopyIn(const FatImage& image, const std::filesystem::path& folder);
// The bytes free in the file system, as mdir counts them.
std::uint64_t FreeBytes(const FatImage& image);
// Whether ::/DOS_PATH exists on the image.
bool ExistsOnImage(const FatImage& image, const std::string& dosPath);
// Every file and directory on the image, as mdir names them ("::/KT/",
// "::/KT/KT.BAT"); fails the test when mdir fails.
std::vector<std::string> NamesOnImage(const FatImage& image);

// 1440 KB floppy images (mkfs.fat -C) holding each folder's files, made
// in dir as DISK1.IMG, DISK2.IMG, ...; returned in order.
std::vector<std::filesystem::path> MakeFloppyImages(const std::vector<std::filesystem::path>& disks,
                                                    const std::filesystem::path& dir);

struct TreeFile {
  std::string bytes;
  std::int64_t mtime = 0;  // seconds since the epoch
};
// Every regular file under root by its path relative to root.
using FileTree = std::map<std::string, TreeFile>;
FileTree ReadTree(const std::filesystem::path& root);
// Each difference between two trees on a line: missing and extra files,
// other bytes, and (when mtimes is true) dates more than FAT's two seconds
// apart. Empty when they agree.
std::string TreeDifferences(const FileTree& expected, const FileTree& actual, bool mtimes);

// The demo set's three disks, and that as a --floppy list.
std::vector<std::filesystem::path> DemoDisks();
std::string JoinCommas(const std::vector<std::filesystem::path>& parts);

// A distribution set laid out as the demo set, each archive a
// self-extracting ZIP (the demo's stub and a ZIP by Info-ZIP zip) of
// several files of about fileBytes each, some in a subdirectory; the five
// read files on disk 1. Needs zip. Returns the three disk folders.
std::vector<std::filesystem::path> MakeArchiveSet(const std::filesystem::path& root, std::size_t fileBytes);

// Starts build/kt-install --keys keyFile ARGUMENTS in workDir, its output
// thrown away, the ending signals at their default action (a test run
// under nohup would pass SIGHUP on ignored), with environment's NAME=VALUE
// pairs set in its environment; returns the child's pid.
pid_t StartKtInstall(const std::vector<std::string>& arguments, const std::filesystem::path& keyFile,
                     const std::filesystem::path& workDir,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});
// Waits for the child: its exit status, or 128 + the signal that ended it.
int WaitForExit(pid_t child);

}  // namespace kt::test
