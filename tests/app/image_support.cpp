// The image tests' helpers: real mtools, fsck.fat, mkfs.fat and zip do the
// work, so that what the program writes is judged by other programs.
#include "app/image_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/demo_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace fs = std::filesystem;

// Drives mtools, dosfstools and zip through shell commands and turns their exit status and output
// into values that tests can compare. A FatImage pairs an image file with the byte offset of its
// file system: MakeHardDiskImage fills it in, and the mcopy and mdir helpers hand both to mtools
// through MtoolsTarget. ReadTree loads a folder, such as one CopyOut filled, for TreeDifferences
// to compare. MakeArchiveSet builds its input from seeded generators, so the members' contents
// repeat from run to run. StartKtInstall returns at once, and its pid goes to WaitForExit to
// collect the result.
std::string FatImage::MtoolsTarget() const {
  return "-i " + Quote(file.string() + "@@" + std::to_string(offset));
}

std::string MissingImageTools() {
  std::string missing;
  for (const auto& [tool, package] : {std::pair{"mcopy", "mtools"},
                                      {"mdir", "mtools"},
                                      {"fsck.fat", "dosfstools"},
                                      {"mkfs.fat", "dosfstools"}}) {
    // Two tools share each package, so a package already listed is passed over: with all four
    // programs absent the result is "mtools dosfstools".
    if (!HaveProgram(tool) && missing.find(package) == std::string::npos)
      missing += std::string(missing.empty() ? "" : " ") + package;
  }
  return missing;
}

std::uint64_t FileSystemOffset(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  unsigned char sector[512] = {};
  // A missing or short file leaves the rest of the buffer zero, which ends in offset 0 rather than
  // an error.
  in.read(reinterpret_cast<char*>(sector), sizeof sector);
  // A boot sector starts with a jump; an MBR's code does not.
  if (sector[0] == 0xEB || sector[0] == 0xE9) return 0;
  const unsigned char* start = sector + 446 + 8;
  // The first partition entry is at byte 446 and its start sector 8 bytes into it, low byte first:
  // 00 08 00 00 is sector 2048, so offset 1,048,576. The top byte is widened before its shift,
  // since shifting an int by 24 could reach the sign bit.
  std::uint64_t lba = start[0] | start[1] << 8 | start[2] << 16 | std::uint64_t{start[3]} << 24;
  return lba * 512;
}

FatImage MakeHardDiskImage(const fs::path& file, int megabytes, const std::string& flags) {
  // The flags go in unquoted so that the shell splits them into separate arguments; the caller
  // must keep them fit for a shell line.
  ShellResult made = RunShell(Quote(KT_MAKE_HDD_IMAGE_BINARY) + " " + Quote(file.string()) + " " +
                              std::to_string(megabytes) + " " + flags);
  EXPECT_EQ(made.status, 0) << made.output;
  return {file, FileSystemOffset(file)};
}

std::string FsckProblems(const FatImage& image) {
  fs::path copy = image.file.string() + ".fsck-copy";
  // skip_bytes makes skip count bytes although bs is 1M; without it dd would skip that many whole
  // blocks. If dd fails, fsck.fat is not run and dd's message and status are what get reported.
  ShellResult checked = RunShell("dd if=" + Quote(image.file.string()) + " of=" + Quote(copy.string()) +
                                 " bs=1M iflag=skip_bytes skip=" + std::to_string(image.offset) +
                                 " status=none && fsck.fat -n " + Quote(copy.string()));
  fs::remove(copy);
  // A clean check prints its version and one summary line.
  std::istringstream lines(checked.output);
  std::string line, problems;
  while (std::getline(lines, line)) {
    bool summary = line.find(" files, ") != std::string::npos && line.find(" clusters") != std::string::npos;
    if (line.rfind("fsck.fat ", 0) != 0 && !summary) problems += line + "\n";
  }
  // An empty result means a clean file system, so a failing status whose output was all filtered
  // out still has to yield some text.
  if (checked.status != 0 && problems.empty())
    problems = "fsck.fat -n: status " + std::to_string(checked.status);
  return problems;
}

fs::path CopyOut(const FatImage& image, const std::string& dosPath, const fs::path& out,
                 std::string* report) {
  fs::create_directories(out);
  // -s takes directories with their contents, -m keeps the dates for later comparison, and -n
  // overwrites host files without a prompt.
  ShellResult copied = RunShell("mcopy " + image.MtoolsTarget() + " -s -m -n " + Quote("::/" + dosPath) +
                                " " + Quote(out.string()));
  if (report) *report = copied.output;
  // ReadTree turns this empty path into an empty tree, so a failed copy then shows up as missing
  // files.
  if (copied.status != 0) return {};
  return out / fs::path(dosPath).filename();
}

void CopyIn(const FatImage& image, const fs::path& folder) {
  ShellResult copied =
      RunShell("mcopy " + image.MtoolsTarget() + " -s -m " + Quote(folder.string()) + " ::/");
  EXPECT_EQ(copied.status, 0) << copied.output;
}

std::uint64_t FreeBytes(const FatImage& image) {
  ShellResult listed = RunShell("mdir " + image.MtoolsTarget() + " ::/");
  EXPECT_EQ(listed.status, 0) << listed.output;
  // "                  691 712 bytes free": digits grouped by blanks.
  auto end = listed.output.find(" bytes free");
  auto start = listed.output.rfind('\n', end);
  std::uint64_t bytes = 0;
  // Skipping whatever is not a digit joins the groups: "691 712" gives 691712. Were the line the
  // first of the output, rfind's npos plus 1 would wrap to 0, the right start.
  for (auto k = start + 1; k < end; ++k)
    if (listed.output[k] >= '0' && listed.output[k] <= '9')
      bytes = bytes * 10 + std::uint64_t(listed.output[k] - '0');
  return bytes;
}

bool ExistsOnImage(const FatImage& image, const std::string& dosPath) {
  // Directories count as well as files, and any failure of mdir reads as absent.
  return RunShell("mdir " + image.MtoolsTarget() + " -b " + Quote("::/" + dosPath)).status == 0;
}

std::vector<std::string> NamesOnImage(const FatImage& image) {
  ShellResult listed = RunShell("mdir " + image.MtoolsTarget() + " -/ -b ::/");
  std::vector<std::string> names;
  // A bare listing of an empty root fails ("File "::/" not found"); the
  // plain one says "No files".
  if (listed.status != 0) {
    // Tells an empty root from a real failure: only a plain listing that succeeds and says "No
    // files" passes, and otherwise the first command's output is shown.
    ShellResult plain = RunShell("mdir " + image.MtoolsTarget() + " ::/");
    EXPECT_TRUE(plain.status == 0 && plain.output.find("No files") != std::string::npos) << listed.output;
    return names;
  }
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::vector<fs::path> MakeFloppyImages(const std::vector<fs::path>& disks, const fs::path& dir) {
  std::vector<fs::path> images;
  for (std::size_t k = 0; k < disks.size(); ++k) {
    fs::path image = dir / ("DISK" + std::to_string(k + 1) + ".IMG");
    ShellResult made = RunShell("mkfs.fat -C " + Quote(image.string()) + " 1440 >/dev/null && mcopy -i " +
                                Quote(image.string()) + " -m " + Quote(disks[k].string()) + "/* ::/");
    EXPECT_EQ(made.status, 0) << made.output;
    images.push_back(image);
  }
  return images;
}

FileTree ReadTree(const fs::path& root) {
  FileTree tree;
  if (root.empty() || !fs::is_directory(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories get no entry of their own, so an empty one is invisible to TreeDifferences.
    if (!entry.is_regular_file()) continue;
    // stat gives seconds since the epoch directly, where the epoch of std::filesystem's file clock
    // is up to the library.
    struct stat status {};
    stat(entry.path().c_str(), &status);
    tree[fs::relative(entry.path(), root).string()] = {ReadFile(entry.path()), status.st_mtime};
  }
  return tree;
}

std::string TreeDifferences(const FileTree& expected, const FileTree& actual, bool mtimes) {
  std::string differences;
  // Each expected file gets at most one line: absence hides a content difference, and a content
  // difference hides a date. Dates 100 and 102 agree, 100 and 103 do not.
  for (const auto& [name, file] : expected) {
    auto other = actual.find(name);
    if (other == actual.end()) {
      differences += name + ": missing\n";
    } else if (other->second.bytes != file.bytes) {
      differences += name + ": " + std::to_string(other->second.bytes.size()) + " bytes, not the " +
                     std::to_string(file.bytes.size()) + " expected, or other bytes\n";
    } else if (mtimes && std::abs(other->second.mtime - file.mtime) > 2) {
      differences += name + ": dated " + std::to_string(other->second.mtime) + ", not " +
                     std::to_string(file.mtime) + "\n";
    }
  }
  for (const auto& [name, file] : actual)
    if (!expected.count(name)) differences += name + ": not expected\n";
  return differences;
}

std::vector<fs::path> DemoDisks() {
  fs::path set = BuildDir() / "demo-set";
  return {set / "DISK1", set / "DISK2", set / "DISK3"};
}

std::string JoinCommas(const std::vector<fs::path>& parts) {
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ",") + part.string();
  return joined;
}

namespace {

// Deterministic bytes: xorshift64.
struct Noise {
  // Must not be zero: the shifts and XORs would then yield zero for ever. Both writers add a
  // constant to the multiplied seed, so even seed 0 starts from a non-zero state.
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Ledger lines with a random reference in each: text that deflates well
// but not to nothing.
void WriteText(const fs::path& file, std::size_t bytes, std::uint64_t seed) {
  Noise noise{seed * 2654435761u + 1};
  std::ofstream out(file, std::ios::binary);
  std::size_t written = 0;
  for (std::uint64_t line = 1; written < bytes; ++line) {
    char text[96];
    int length =
        std::snprintf(text, sizeof text, "%012llu  LEDGER ENTRY  BALANCE CARRIED FORWARD %012llx\r\n",
                      static_cast<unsigned long long>(line),
                      static_cast<unsigned long long>(noise.Next() & 0xFFFFFFFFFFFFull));
    // A full line is 66 bytes, the mask holding the reference to 12 hex digits. The last line is
    // cut to hit the size exactly: 100 bytes are one line and 34 bytes of the next.
    auto take = std::min(bytes - written, static_cast<std::size_t>(length));
    out.write(text, static_cast<std::streamsize>(take));
    written += take;
  }
}

void WriteNoise(const fs::path& file, std::size_t bytes, std::uint64_t seed) {
  Noise noise{seed * 0x9E3779B97F4A7C15ull + 7};
  std::ofstream out(file, std::ios::binary);
  // Eight bytes a turn, the last write shortened: 20 bytes go out as 8, 8 and 4.
  for (std::size_t k = 0; k < bytes; k += 8) {
    std::uint64_t word = noise.Next();
    out.write(reinterpret_cast<const char*>(&word),
              static_cast<std::streamsize>(std::min<std::size_t>(8, bytes - k)));
  }
}

struct ArchivePlan {
  const char* disk;
  const char* name;
  const char* prefix;
  int texts;
  int randoms;
};

}  // namespace

// Root should be an absolute path, because zip runs after a cd into the members folder and is
// given the archive's path under root. The demo set must already be built, as the stub comes from
// its first archive.
std::vector<fs::path> MakeArchiveSet(const fs::path& root, std::size_t fileBytes) {
  std::vector<fs::path> disks = {root / "DISK1", root / "DISK2", root / "DISK3"};
  for (const auto& disk : disks) fs::create_directories(disk);
  std::string demoArchive = ReadFile(BuildDir() / "demo-set/DISK1/KESTALY1.EXE");
  // The stub is everything before the first ZIP local header signature.
  std::string stub = demoArchive.substr(0, demoArchive.find("PK\x03\x04"));
  // One counter runs through all the files, so no two share a seed: the read files take 1 to 5 and
  // the first archive member 6. A file added in the middle changes the contents of those after it.
  std::uint64_t seed = 1;
  for (const char* name : {"KT-FILES.DOC", "KT-FEATU.DOC", "KT-READ.ME", "KT-INVOI", "KT-LICEN.DOC"})
    WriteText(disks[0] / name, fileBytes / 4, seed++);
  constexpr ArchivePlan kPlans[] = {{"DISK1", "KESTALY1.EXE", "K1", 4, 2},
                                    {"DISK2", "KESTALY2.EXE", "K2", 2, 1},
                                    {"DISK3", "KESTALY3.EXE", "K3", 2, 1},
                                    {"DISK3", "MANUALS.EXE", "MA", 3, 0}};
  for (const ArchivePlan& plan : kPlans) {
    fs::path members = root / (std::string("members-") + plan.prefix);
    fs::create_directories(members / "DATA");
    char name[32];
    for (int k = 1; k <= plan.texts; ++k) {
      std::snprintf(name, sizeof name, "%sTX%04d.DBF", plan.prefix, k);
      WriteText(members / name, fileBytes, seed++);
    }
    for (int k = 1; k <= plan.randoms; ++k) {
      std::snprintf(name, sizeof name, "DATA/%sRN%04d.BIN", plan.prefix, k);
      WriteNoise(members / name, fileBytes, seed++);
    }
    // Without this, zip -r would store an entry for the empty DATA directory.
    if (plan.randoms == 0) fs::remove(members / "DATA");
    fs::path zip = root / "archive.zip";
    fs::path exe = root / plan.disk / plan.name;
    ShellResult zipped =
        RunShell("cd " + Quote(members.string()) + " && zip -q -r -6 " + Quote(zip.string()) + " .");
    EXPECT_EQ(zipped.status, 0) << zipped.output;
    WriteFile(exe, stub + ReadFile(zip));
    // The ZIP's stored offsets count from its own start, and the stub in front shifts them all. -A
    // rewrites them, so that an entry at 0 moves to the stub's length.
    ShellResult fixed = RunShell("zip -q -A " + Quote(exe.string()));
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    // zip adds to an archive that already exists, so one left here would carry its members into
    // the next plan's archive.
    fs::remove(zip);
    fs::remove_all(members);
  }
  return disks;
}

pid_t StartKtInstall(const std::vector<std::string>& arguments, const fs::path& keyFile,
                     const fs::path& workDir,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> all = {KT_INSTALL_BINARY, "--keys", keyFile.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of all, which must not change or grow from here until
  // execv.
  for (auto& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // execv resets handlers but keeps ignored signals ignored, so this has to come before it.
    for (int ending : {SIGHUP, SIGINT, SIGTERM}) signal(ending, SIG_DFL);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. The chdir
    // comes before execv, so a relative program or key path would be looked up from workDir.
    if (chdir(workDir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int WaitForExit(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child ended by SIGKILL, signal 9, gives 137; -1 above means that waitpid itself failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kt::test
