// Real media for whole installations: distribution sets whose archives are
// made by the real archivers of each format (Info-ZIP zip, jlha, the jLHA
// library, arj, the legacy ZIP writer) behind a stub of any kind, FAT floppy
// images of every size made by mkfs.fat and filled by mtools, damage to
// archives and images, and installed trees compared byte for byte.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_distribution.h"
#include "support/test_support.h"

namespace kt::test::real_media {

// Members by path ('/' between components, 8.3 upper-case names).
using Tree = std::map<std::string, std::string>;

// What a set holds: the four archives' members and disk 1's read files.
struct SetContent {
  Tree kestaly1, kestaly2, kestaly3, manuals;
  Tree readFiles;
};
// Fits a 160 K disk: the fixture set's members, a subdirectory, an empty member.
SetContent SmallContent();
// As SmallContent, with a long member of longBytes (text and noise) in KESTALY3.EXE.
SetContent LongContent(std::size_t longBytes);
// Every file the installation puts in C:\KT.
Tree InstalledTree(const SetContent& content);

// What comes before an archive in its self-extractor.
enum class Stub { kNone, kSmallMz, kLargeMz, kCom };
std::string StubBytes(Stub stub);

// Writes exe as the stub followed by an archive of members. Throws
// std::runtime_error when the archiver fails.
using Packer = std::function<void(const std::filesystem::path& exe, const Tree& members)>;

Packer InfoZipPacker(bool deflate, Stub stub);
// The legacy writer: method kStored, kShrunk or kImploded with implodeFlags.
Packer LegacyZipPacker(int method, int implodeFlags, Stub stub);
// jlha with options ("az", "a", "ao6", "ao7"): directories as -lhd- members.
Packer JlhaPacker(const std::string& options, Stub stub);
// The jLHA library: every member with method ("-lh1-", "-lzs-", ...) and
// header level; the Java maker is compiled once per process.
Packer JavaLhaPacker(const std::string& method, int level, Stub stub);
// jLHA's stored -lh0- members (header level 0 or 1) renamed to another
// stored method, -lz4- (LArc) or -pm0- (PMarc), which nothing here writes.
Packer StoredLhaPacker(const std::string& method, int level, Stub stub);
// arj a -mN -r.
Packer ArjPacker(int method, Stub stub);

// Empty when every tool is on PATH, else the packages to install.
std::string MissingTools(const std::vector<std::string>& tools);

// DISK1..DISK3 under root: the read files on disk 1 and each archive made
// by packer. Returns the three folders.
std::vector<std::filesystem::path> WriteSet(const std::filesystem::path& root, const SetContent& content,
                                            const Packer& packer);

// A floppy format: mkfs.fat's size and options giving the period layout.
struct FloppyFormat {
  const char* name;
  int kilobytes;
  const char* mkfsOptions;
};
extern const FloppyFormat kFloppyFormats[10];
const FloppyFormat& FloppyFormatNamed(const std::string& name);

// mkfs.fat -C image, then every file of folder (and below) put on it with
// mcopy. Throws std::runtime_error when a tool fails.
void MakeFloppyImage(const std::filesystem::path& image, const FloppyFormat& format,
                     const std::filesystem::path& folder);
// One image per folder, dir/DISKn.IMG.
std::vector<std::filesystem::path> MakeFloppyImages(const std::vector<std::filesystem::path>& folders,
                                                    const FloppyFormat& format,
                                                    const std::filesystem::path& dir);
// Every file on the image into the (new) folder out, by mcopy.
void CopyImageOut(const std::filesystem::path& image, const std::filesystem::path& out);
// mattrib FLAGS ::/NAME ("+h", "+r").
void SetImageAttributes(const std::filesystem::path& image, const std::string& flags,
                        const std::string& name);
// The attribute a folder's file shows to DOS (user.DOSATTRIB), e.g. 0x02.
void SetFolderAttributes(const std::filesystem::path& file, int attributes);

// Early-DOS disks: the boot sector's parameter block blanked, or its 55AA
// signature removed.
void BlankParameterBlock(const std::filesystem::path& image);
void RemoveBootSignature(const std::filesystem::path& image);
// The FAT chain of the root file NAME.EXT made to come back to its first
// cluster after a few clusters, in every FAT copy.
void LoopChain(const std::filesystem::path& image, const std::string& name);
// The byte offset of the root file's first cluster and the file's size.
std::uint64_t FileDataOffset(const std::filesystem::path& image, const std::string& name,
                             std::uint64_t* size = nullptr);

// Patches the ZIP member's method in its local and central headers.
void SetZipMethod(const std::filesystem::path& zip, const std::string& member, int method);
// Flips one byte in the middle of the ZIP member's compressed data.
void FlipZipMemberByte(const std::filesystem::path& zip, const std::string& member);
// Flips the byte at fraction (0..1) of the file's length.
void FlipByteAt(const std::filesystem::path& file, double fraction);

// A file as installed: its bytes and whether DOS may write it.
struct InstalledFile {
  std::string bytes;
  bool writable = true;
};
using InstalledFiles = std::map<std::string, InstalledFile>;
InstalledFiles ReadInstalled(const std::filesystem::path& root);
// One line per difference (missing, extra, other bytes, other write
// permission); empty when the two agree.
std::string Differences(const InstalledFiles& expected, const InstalledFiles& actual);
std::string Differences(const Tree& expected, const InstalledFiles& actual);

// The whole installation of the disks (folders or images, in order) into
// the folder cDrive, run in workDir with keys and the extra arguments.
RunResult Install(const std::vector<std::filesystem::path>& disks, const std::filesystem::path& cDrive,
                  const std::filesystem::path& workDir, const std::string& keys,
                  const std::vector<std::string>& extra = {});

// Whether any of the screen's rows holds text.
bool ScreenShows(const ScreenFile& screen, const std::string& text);

}  // namespace kt::test::real_media
