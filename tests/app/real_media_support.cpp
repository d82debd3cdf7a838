// Real archives, floppy images, damage and tree comparisons for whole runs.
#include "app/real_media_support.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/demo_support.h"
#include "support/legacy_zip_writer.h"

namespace kt::test::real_media {
namespace fs = std::filesystem;

namespace {

// Throws on a non-zero exit status, with the command and its output in the message, so a test
// stops at the tool that failed and not later at a file that tool should have written.
void Run(const std::string& command) {
  ShellResult result = RunShell(command, 240);
  if (result.status != 0)
    throw std::runtime_error("command failed (" + std::to_string(result.status) + "): " + command + "\n" +
                             result.output);
}

std::string Q(const fs::path& path) { return Quote(path.string()); }

// Text with matches near and far, so that every decoder's paths are taken.
std::string TextOf(std::size_t size, unsigned seed) {
  // The bytes depend on size and seed alone, so expected and installed trees can be built
  // separately. Seed 7 opens with "Invoice 5398: the ledger balances at 217 units for account 7":
  // 7 * 7919 % 10007 is 5398 and 7 * 31 % 997 is 217.
  std::string text;
  for (unsigned line = seed; text.size() < size; ++line)
    text += "Invoice " + std::to_string(line * 7919 % 10007) + ": the ledger balances at " +
            std::to_string(line * 31 % 997) + " units for account " + std::to_string(line % 53) + "\r\n";
  // The loop stops at or past size, so the last line is usually cut in its middle.
  text.resize(size);
  return text;
}

// Text in long runs with stretches of noise between them.
std::string LongMember(std::size_t size) {
  // Every fourth block is noise: blocks 0, 1 and 2 give 60000 bytes of text each and block 3 gives
  // 3000 of noise, a cycle of 183000 bytes. The block number goes into the seeds, so later cycles
  // are not copies of the first.
  std::string bytes;
  for (unsigned block = 0; bytes.size() < size; ++block)
    bytes += block % 4 == 3 ? NoiseOf(3000, block) : TextOf(60000, block * 1000);
  bytes.resize(size);
  return bytes;
}

Tree FromMembers(const Members& members) { return Tree(members.begin(), members.end()); }

// The members as host files under folder.
void LayOut(const fs::path& folder, const Tree& members) {
  // Made even when there are no members, because the packers change into this folder before they
  // start the archiver.
  fs::create_directories(folder);
  for (const auto& [name, bytes] : members) {
    fs::path file = folder / name;
    // Member names may hold folders, as DATA/LEDGER.DBF does.
    fs::create_directories(file.parent_path());
    WriteFile(file, bytes);
  }
}

// Top-level names of the members (files and first directories), for the
// archivers' command lines.
std::string TopNames(const Tree& members) {
  // The set names a folder once however many members it holds: DATA/LEDGER.DBF gives DATA, and
  // EMPTY.DAT, without a slash, stays whole. The archiver has to descend into the folders itself.
  // Each name follows a space, so the list can be appended directly to a command.
  std::set<std::string> tops;
  for (const auto& [name, bytes] : members) tops.insert(name.substr(0, name.find('/')));
  std::string list;
  for (const std::string& top : tops) list += " " + Quote(top);
  return list;
}

// Puts the archive straight behind the stub's bytes. Offsets stored inside the archive are not
// adjusted here; InfoZipPacker does that afterwards.
void WriteWithStub(const fs::path& exe, Stub stub, const fs::path& archive) {
  fs::create_directories(exe.parent_path());
  WriteFile(exe, StubBytes(stub) + ReadFile(archive));
}

// The casts to an unsigned byte matter where char is signed: 0xF0 would otherwise widen to a
// negative number and spoil the upper bits. Both at and at + 1 must lie inside the string.
std::uint32_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1]))
                                                << 8;
}
std::uint32_t Le32(const std::string& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
// Stores the low 16 bits, low byte first, and drops anything above them.
void Put16(std::string& b, std::size_t at, std::uint32_t value) {
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Offsets of the member's local and central headers.
std::pair<std::size_t, std::size_t> ZipHeaders(const std::string& bytes, const std::string& member) {
  // A signature can also turn up by chance in a stub or in compressed data, so a hit counts when
  // the name length and the name behind the fixed part agree too. That part is 30 bytes in a local
  // header and 46 in a central one; the size tests keep the reads and compares within the string.
  std::size_t local = std::string::npos, central = std::string::npos;
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1))
    if (at + 30 <= bytes.size() && bytes.compare(at + 30, Le16(bytes, at + 26), member) == 0 &&
        Le16(bytes, at + 26) == member.size()) {
      local = at;
      break;
    }
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 1))
    if (at + 46 <= bytes.size() && Le16(bytes, at + 28) == member.size() &&
        bytes.compare(at + 46, member.size(), member) == 0) {
      central = at;
      break;
    }
  // Callers patch or read both headers, so finding one of them is not enough.
  if (local == std::string::npos || central == std::string::npos)
    throw std::runtime_error("no member " + member + " in the ZIP");
  return {local, central};
}

// The parameter block's numbers of a formatted image.
struct Layout {
  // Sectors, clusters and entries are counts here; the methods turn them into byte offsets,
  // widening to 64 bits before they multiply.
  std::uint32_t bytesPerSector, sectorsPerCluster, reserved, fats, rootEntries, sectorsPerFat;
  std::uint64_t FatAt(std::uint32_t copy) const {
    return (std::uint64_t{reserved} + std::uint64_t{copy} * sectorsPerFat) * bytesPerSector;
  }
  // The root directory follows the last FAT copy, which is where one more copy would begin.
  std::uint64_t RootAt() const { return FatAt(fats); }
  std::uint64_t DataAt() const { return RootAt() + std::uint64_t{rootEntries} * 32; }
  // Data clusters are numbered from 2, so cluster must be at least 2 or the subtraction wraps.
  // With 512-byte sectors, 1 reserved sector, 2 FATs of 9 sectors, 224 root entries and 1 sector
  // per cluster, the root lies at 19 * 512 = 9728, the data at 9728 + 7168 = 16896 and cluster 3
  // at 17408.
  std::uint64_t ClusterAt(std::uint32_t cluster) const {
    return DataAt() + std::uint64_t{cluster - 2} * sectorsPerCluster * bytesPerSector;
  }
};

// Reads the FAT12/16 boot sector, so the image must still have its parameter block. After
// BlankParameterBlock all these numbers are zero.
Layout LayoutOf(const std::string& image) {
  return {Le16(image, 11), static_cast<std::uint8_t>(image[13]),
          Le16(image, 14), static_cast<std::uint8_t>(image[16]),
          Le16(image, 17), Le16(image, 22)};
}

// The root entry of NAME.EXT: its offset in the image.
std::size_t RootEntry(const std::string& image, const Layout& layout, const std::string& name) {
  // A directory entry holds the name as 8 + 3 characters padded with spaces and without the dot:
  // KESTALY2.EXE is looked up as "KESTALY2EXE". The compare is exact, so name must be given in
  // upper-case 8.3 form.
  std::string padded(11, ' ');
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  padded.replace(0, base.size(), base);
  padded.replace(8, ext.size(), ext);
  // Goes through the whole root and not just to the first free entry. Files in subfolders are not
  // found.
  for (std::uint32_t k = 0; k < layout.rootEntries; ++k) {
    std::size_t at = static_cast<std::size_t>(layout.RootAt()) + k * 32;
    if (image.compare(at, 11, padded) == 0) return at;
  }
  throw std::runtime_error(name + " is not in the image's root");
}

// Two 12-bit entries share three bytes, so an entry starts at cluster * 3 / 2. Cluster 4 is the
// low 12 bits of the pair at byte 6, cluster 5 the high 12 bits of the pair at byte 7.
std::uint32_t Fat12Get(const std::string& image, std::uint64_t fat, std::uint32_t cluster) {
  std::uint32_t pair = Le16(image, static_cast<std::size_t>(fat + cluster * 3 / 2));
  return cluster % 2 ? pair >> 4 : pair & 0xFFF;
}

// The pair also holds four bits of a neighbouring entry, which must survive. Writing 0x123 over
// the pair 0xABCD gives 0x123D for an odd cluster and 0xA123 for an even one. The value must fit
// in 12 bits, or it spills into the neighbour.
void Fat12Set(std::string& image, std::uint64_t fat, std::uint32_t cluster, std::uint32_t value) {
  std::size_t at = static_cast<std::size_t>(fat + cluster * 3 / 2);
  std::uint32_t pair = Le16(image, at);
  pair = cluster % 2 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
  Put16(image, at, pair);
}

// Compiled once per process: writes archives through jLHA from a job file
// of "archive OUT LEVEL" and "entry NAME METHOD SOURCE" lines.
const char kJavaMaker[] = R"(
import jp.gr.java_conf.dangan.util.lha.*;
import java.io.*;
import java.nio.file.*;
import java.util.*;

public class Make {
  public static void main(String[] args) throws Exception {
    LhaOutputStream out = null;
    int level = 0;
    for (String line : Files.readAllLines(Paths.get(args[0]))) {
      String[] f = line.split("\t");
      if (f[0].equals("archive")) {
        if (out != null) out.close();
        out = new LhaOutputStream(new FileOutputStream(f[1]));
        level = Integer.parseInt(f[2]);
        continue;
      }
      LhaHeader h = new LhaHeader(f[1].replace("/", File.separator), new Date(794059200000L));
      h.setHeaderLevel(level);
      h.setCompressMethod(f[2]);
      out.putNextEntry(h);
      out.write(Files.readAllBytes(Paths.get(f[3])));
      out.closeEntry();
    }
    if (out != null) out.close();
  }
}
)";

// Needed to compile the maker and again to run it; MissingTools looks for it whenever a test asks
// for java.
const char kJar[] = "/usr/share/java/jlha.jar";

// Compiles on the first call and returns the same folder afterwards.
fs::path JavaMakerFolder() {
  static TempDir folder;  // every set of the process uses the one compiled maker
  static bool compiled = false;
  if (!compiled) {
    WriteFile(folder / "Make.java", kJavaMaker);
    Run("cd " + Q(folder.path()) + " && javac -cp " + kJar + " Make.java");
    // Set after Run has returned, so a failed compilation throws and the next call tries again.
    compiled = true;
  }
  return folder.path();
}

}  // namespace

// Small members that still cover the special cases: text followed by noise, a member in a
// subfolder and an empty one.
SetContent SmallContent() {
  SetContent content;
  content.kestaly1 = FromMembers(Kestaly1Members());
  content.kestaly1["DATA/LEDGER.DBF"] = TextOf(3000, 7) + NoiseOf(500, 3);
  content.kestaly1["EMPTY.DAT"] = "";
  content.kestaly2 = FromMembers(Kestaly2Members());
  content.kestaly3 = FromMembers(Kestaly3Members());
  content.kestaly3["FOXPRUN.OVL"] = TextOf(9000, 11);
  content.manuals = FromMembers(ManualsMembers());
  // Each file carries its own name in its bytes, so two files swapped by the installer show up as
  // a difference.
  for (const std::string& name : ReadFileNames()) content.readFiles[name] = "read file " + name + "\r\n";
  return content;
}

// The same set with one long member in the third disk's first archive; the other members stay
// small.
SetContent LongContent(std::size_t longBytes) {
  SetContent content = SmallContent();
  content.kestaly3["FOXPRUN.EXE"] = LongMember(longBytes);
  return content;
}

// The read files and the members of all four archives land in one folder, so the expected result
// is their union, with names relative to that folder.
Tree InstalledTree(const SetContent& content) {
  Tree all = content.readFiles;
  for (const Tree* members : {&content.kestaly1, &content.kestaly2, &content.kestaly3, &content.manuals})
    all.insert(members->begin(), members->end());
  return all;
}

std::string StubBytes(Stub stub) {
  switch (stub) {
    case Stub::kNone: return "";
    case Stub::kSmallMz: return MzStub(512);
    case Stub::kLargeMz: {
      // A program of about 60 KB whose image is code-like bytes, not zeros.
      std::string program = MzStub(60 * 1024);
      // The first 64 bytes, the length of an MZ header, stay as MzStub made them; the noise fills
      // the rest without changing the size.
      std::string filler = NoiseOf(program.size() - 64, 99);
      program.replace(64, filler.size(), filler);
      return program;
    }
    case Stub::kCom: {
      // A .COM image: a jump over its data, then code bytes.
      std::string image = "\xEB\x3C" + NoiseOf(1534, 5);
      image[2] = '\xB4';
      return image;
    }
  }
  return "";
}

// The options are captured by value, so the packer can outlive this call. Each use works in its
// own temporary folder.
Packer InfoZipPacker(bool deflate, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    TempDir work;
    LayOut(work / "in", members);
    fs::path zip = work / "a.zip";
    // Runs inside the folder so that member names are stored relative to it. The archive is
    // written beside that folder, not in it, and so cannot pack itself. -X leaves out extra file
    // attributes; -0 stores without compression.
    Run("cd " + Q(work / "in") + " && zip -q -X -r " + (deflate ? "-9 " : "-0 ") + Q(zip) +
        TopNames(members));
    WriteWithStub(exe, stub, zip);
    // Must follow WriteWithStub: the central directory's offsets were counted from the start of
    // the bare ZIP, and -A corrects them by the length of the stub now in front.
    if (stub != Stub::kNone) Run("zip -q -A " + Q(exe));
  };
}

// Builds the archive in the process, without an outside tool. One method and one set of flags
// serve all members, and method must be a value of LegacyMethod.
Packer LegacyZipPacker(int method, int implodeFlags, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    std::vector<LegacyZipMember> list;
    for (const auto& [name, bytes] : members) {
      LegacyZipMember member;
      member.name = name;
      member.bytes = bytes;
      member.method = static_cast<LegacyMethod>(method);
      member.implodeFlags = static_cast<std::uint16_t>(implodeFlags);
      list.push_back(member);
    }
    // WriteLegacyZip takes the stub itself, so this packer skips WriteWithStub and has to make the
    // folder here.
    fs::create_directories(exe.parent_path());
    WriteLegacyZip(exe, list, StubBytes(stub));
  };
}

// The options go into the command unquoted, so one string can hold several words.
Packer JlhaPacker(const std::string& options, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    TempDir work;
    LayOut(work / "in", members);
    fs::path lzh = work / "a.lzh";
    Run("cd " + Q(work / "in") + " && jlha " + options + " " + Q(lzh) + TopNames(members));
    WriteWithStub(exe, stub, lzh);
  };
}

Packer JavaLhaPacker(const std::string& method, int level, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    fs::path maker = JavaMakerFolder();
    TempDir work;
    LayOut(work / "in", members);
    fs::path lzh = work / "a.lzh";
    // Fields are split at tabs, so names and paths must not contain one. The archive line has to
    // come first, because it opens the stream that the entry lines write to.
    std::string jobs = "archive\t" + lzh.string() + "\t" + std::to_string(level) + "\n";
    for (const auto& [name, bytes] : members)
      jobs += "entry\t" + name + "\t" + method + "\t" + (work / "in" / name).string() + "\n";
    WriteFile(work / "jobs", jobs);
    // The shell joins the plain jar path, the colon and the quoted folder into one class path.
    Run("java -cp " + std::string(kJar) + ":" + Q(maker) + " Make " + Q(work / "jobs"));
    WriteWithStub(exe, stub, lzh);
  };
}

// Relabels members that jLHA stored as -lh0- with another method name, leaving their data as it
// is. The method must be five characters long so that the header keeps its length, and the level 0
// or 1, whose header layout the loop relies on.
Packer StoredLhaPacker(const std::string& method, int level, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    // Packed without a stub so that the first header lies at byte 0; the stub is added when the
    // file is written again at the end.
    JavaLhaPacker("-lh0-", level, Stub::kNone)(exe, members);
    std::string bytes = ReadFile(exe);
    // Walks from header to header and stops at the zero byte that ends an LHA archive, or when
    // fewer than 22 bytes are left.
    for (std::size_t at = 0; at + 22 <= bytes.size() && bytes[at] != 0;) {
      const std::size_t size = static_cast<std::uint8_t>(bytes[at]);
      if (bytes.compare(at + 2, 5, "-lh0-") != 0) throw std::runtime_error("jLHA wrote no -lh0- member");
      bytes.replace(at + 2, 5, method);
      // Levels 0 and 1 sum the header's bytes after the first two.
      unsigned sum = 0;
      for (std::size_t k = at + 2; k < at + 2 + size; ++k) sum += static_cast<std::uint8_t>(bytes[k]);
      // The method name is part of the summed bytes, so the old checksum no longer fits once it is
      // replaced.
      bytes[at + 1] = static_cast<char>(sum & 0xFF);
      // The size byte leaves out itself and the checksum, hence the 2. The field at offset 7 gives
      // the bytes that follow the header, in level 1 including any extended headers. A size byte
      // of 34 with 100 bytes following moves on by 136.
      at += 2 + size + Le32(bytes, at + 7);
    }
    WriteFile(exe, StubBytes(stub) + bytes);
  };
}

// No names are passed: with -r, arj takes everything under the folder it runs in. -y answers its
// questions, as nobody is there to do so.
Packer ArjPacker(int method, Stub stub) {
  return [=](const fs::path& exe, const Tree& members) {
    TempDir work;
    LayOut(work / "in", members);
    fs::path arj = work / "A.ARJ";
    Run("cd " + Q(work / "in") + " && arj a -m" + std::to_string(method) + " -r -y " + Q(arj) +
        " >/dev/null");
    WriteWithStub(exe, stub, arj);
  };
}

// Returns the packages to install, separated by spaces, or an empty string when everything is
// there. The set merges tools of one package: without mcopy and mattrib the answer is "mtools"
// once. A tool that is not in the table is reported by its own name.
std::string MissingTools(const std::vector<std::string>& tools) {
  static const std::map<std::string, std::string> packages = {{"zip", "zip"},
                                                              {"mkfs.fat", "dosfstools"},
                                                              {"mcopy", "mtools"},
                                                              {"mattrib", "mtools"},
                                                              {"jlha", "jlha-utils"},
                                                              {"arj", "arj"},
                                                              {"java", "default-jdk-headless"},
                                                              {"javac", "default-jdk-headless"},
                                                              {"unzip", "unzip"},
                                                              {"7zz", "7zip"},
                                                              {"dsktrans", "libdsk-utils"}};
  std::set<std::string> missing;
  for (const std::string& tool : tools)
    if (!HaveProgram(tool)) missing.insert(packages.count(tool) ? packages.at(tool) : tool);
  // Having java is not enough for the jLHA packers, so asking for it also asks for the jar.
  for (const std::string& tool : tools)
    if (tool == "java" && !fs::exists(kJar)) missing.insert("libjlha-java");
  std::string list;
  for (const std::string& name : missing) list += (list.empty() ? "" : " ") + name;
  return list;
}

// Returns the folders in disk order, so index 0 is disk 1. The read files go on the first disk,
// and the third carries two archives.
std::vector<fs::path> WriteSet(const fs::path& root, const SetContent& content, const Packer& packer) {
  std::vector<fs::path> disks = {root / "DISK1", root / "DISK2", root / "DISK3"};
  for (const fs::path& disk : disks) fs::create_directories(disk);
  for (const auto& [name, bytes] : content.readFiles) WriteFile(disks[0] / name, bytes);
  packer(disks[0] / "KESTALY1.EXE", content.kestaly1);
  packer(disks[1] / "KESTALY2.EXE", content.kestaly2);
  packer(disks[2] / "KESTALY3.EXE", content.kestaly3);
  packer(disks[2] / "MANUALS.EXE", content.manuals);
  return disks;
}

// Sizes, media bytes, cluster sizes and root directories as the period's
// FORMAT laid them out.
const FloppyFormat kFloppyFormats[10] = {
    {"160K", 160, "-g 1/8 -s 1 -r 64 -M 0xFE"},     {"180K", 180, "-g 1/9 -s 1 -r 64 -M 0xFC"},
    {"320K", 320, "-g 2/8 -s 2 -r 112 -M 0xFF"},    {"360K", 360, "-g 2/9 -s 2 -r 112 -M 0xFD"},
    {"720K", 720, "-g 2/9 -s 2 -r 112 -M 0xF9"},    {"1200K", 1200, "-g 2/15 -s 1 -r 224 -M 0xF9"},
    {"1440K", 1440, "-g 2/18 -s 1 -r 224 -M 0xF0"}, {"1680K", 1680, "-g 2/21 -s 1 -r 224 -M 0xF0"},
    {"DMF", 1680, "-g 2/21 -s 4 -r 16 -M 0xF0"},    {"2880K", 2880, "-g 2/36 -s 2 -r 240 -M 0xF0"},
};

// The reference points into the static table and stays valid. The name must match exactly; an
// unknown one throws, so callers need no check.
const FloppyFormat& FloppyFormatNamed(const std::string& name) {
  for (const FloppyFormat& format : kFloppyFormats)
    if (name == format.name) return format;
  throw std::runtime_error("no floppy format " + name);
}

void MakeFloppyImage(const fs::path& image, const FloppyFormat& format, const fs::path& folder) {
  // mkfs.fat -C creates the image itself and refuses a file that already exists.
  fs::remove(image);
  Run("mkfs.fat -C " + std::string(format.mkfsOptions) + " " + Q(image) + " " +
      std::to_string(format.kilobytes) + " >/dev/null");
  std::string files;
  // Lists the top level; mcopy -s copies what is inside the folders. The order is the file
  // system's, so the order of the directory entries in the image is not fixed.
  for (const auto& entry : fs::directory_iterator(folder)) files += " " + Q(entry.path());
  // An empty folder leaves a formatted, empty image, as mcopy needs a source. -m keeps the files'
  // dates, which date comparisons depend on, and MTOOLS_NO_VFAT keeps long-name entries out of the
  // directories.
  if (!files.empty()) Run("MTOOLS_NO_VFAT=1 mcopy -s -m -i " + Q(image) + files + " ::/");
}

std::vector<fs::path> MakeFloppyImages(const std::vector<fs::path>& folders, const FloppyFormat& format,
                                       const fs::path& dir) {
  std::vector<fs::path> images;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    // Names depend on the position alone, so a second set made in the same dir replaces the first.
    images.push_back(dir / ("DISK" + std::to_string(k + 1) + ".IMG"));
    MakeFloppyImage(images.back(), format, folders[k]);
  }
  return images;
}

void CopyImageOut(const fs::path& image, const fs::path& out) {
  fs::create_directories(out);
  // The quotes keep the shell from expanding the asterisk, so that mcopy matches it inside the
  // image. -n overwrites without asking.
  Run("mcopy -s -m -n -i " + Q(image) + " '::/*' " + Q(out));
}

// The flags are passed unquoted, so several can be given separated by spaces; the name is taken
// from the image's root.
void SetImageAttributes(const fs::path& image, const std::string& flags, const std::string& name) {
  Run("mattrib -i " + Q(image) + " " + flags + " " + Quote("::/" + name));
}

void SetFolderAttributes(const fs::path& file, int attributes) {
  char value[8];
  // 0x21 becomes the text "0x21". It is stored without its closing zero byte, as strlen gives the
  // length.
  std::snprintf(value, sizeof value, "0x%02X", attributes);
  if (setxattr(file.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) != 0)
    throw std::runtime_error("setxattr failed on " + file.string());
}

void BlankParameterBlock(const fs::path& image) {
  std::string bytes = ReadFile(image);
  // Clears bytes 3 to 61 and leaves the jump before them and the code after them. Helpers that
  // need the layout, such as LoopChain and FileDataOffset, must run before this one, since they
  // can no longer find a file afterwards.
  std::fill(bytes.begin() + 3, bytes.begin() + 62, '\0');
  WriteFile(image, bytes);
}

void RemoveBootSignature(const fs::path& image) {
  std::string bytes = ReadFile(image);
  // These two bytes hold 0x55 and 0xAA in a formatted boot sector; the parameter block stays
  // intact.
  bytes[510] = bytes[511] = '\0';
  WriteFile(image, bytes);
}

void LoopChain(const fs::path& image, const std::string& name) {
  std::string bytes = ReadFile(image);
  Layout layout = LayoutOf(bytes);
  std::size_t entry = RootEntry(bytes, layout, name);
  std::uint32_t first = Le16(bytes, entry + 26);
  std::uint32_t cluster = first;
  // Follows three links to reach the file's fourth cluster, which is then pointed back at the
  // first: a chain 2, 3, 4, 5 becomes 2, 3, 4, 5, 2 and so on. Values from 0xFF0 up are reserved,
  // bad or end marks, so a file of fewer than four clusters throws.
  for (int k = 0; k < 3; ++k) {
    std::uint32_t next = Fat12Get(bytes, layout.FatAt(0), cluster);
    if (next < 2 || next >= 0xFF0) throw std::runtime_error(name + " is too short to loop");
    cluster = next;
  }
  // Changes every FAT copy, so the loop is there whichever one is read. The size in the directory
  // entry stays as it was.
  for (std::uint32_t copy = 0; copy < layout.fats; ++copy)
    Fat12Set(bytes, layout.FatAt(copy), cluster, first);
  WriteFile(image, bytes);
}

// The offset is that of the file's first cluster; adding to it reaches later bytes of the file as
// long as its clusters lie in sequence. The file must not be empty, because an empty one has no
// first cluster. Pass null when the size is not wanted.
std::uint64_t FileDataOffset(const fs::path& image, const std::string& name, std::uint64_t* size) {
  std::string bytes = ReadFile(image);
  Layout layout = LayoutOf(bytes);
  std::size_t entry = RootEntry(bytes, layout, name);
  if (size) *size = Le32(bytes, entry + 28);
  return layout.ClusterAt(Le16(bytes, entry + 26));
}

void SetZipMethod(const fs::path& zip, const std::string& member, int method) {
  std::string bytes = ReadFile(zip);
  auto [local, central] = ZipHeaders(bytes, member);
  // The method stands in both headers and is changed in both, so they still agree. The data stays
  // as it was packed, so it no longer matches the method named.
  Put16(bytes, local + 8, static_cast<std::uint32_t>(method));
  Put16(bytes, central + 10, static_cast<std::uint32_t>(method));
  WriteFile(zip, bytes);
}

void FlipZipMemberByte(const fs::path& zip, const std::string& member) {
  std::string bytes = ReadFile(zip);
  auto [local, central] = ZipHeaders(bytes, member);
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the central one. With a 12-byte name and no extra field the data starts 42 bytes
  // after the header.
  std::size_t data = local + 30 + Le16(bytes, local + 26) + Le16(bytes, local + 28);
  // Taken from the central header, since a local header may hold zero here when the sizes follow
  // the data.
  std::uint32_t compressed = Le32(bytes, central + 20);
  if (compressed < 2) throw std::runtime_error(member + " has no data to damage");
  // XOR with a non-zero value is certain to change the byte.
  bytes[data + compressed / 2] ^= 0x55;
  WriteFile(zip, bytes);
}

// The fraction runs from 0, the first byte, to 1, the last: 0.5 in a file of 1000 bytes hits byte
// 499. The file must not be empty.
void FlipByteAt(const fs::path& file, double fraction) {
  std::string bytes = ReadFile(file);
  bytes[static_cast<std::size_t>(static_cast<double>(bytes.size() - 1) * fraction)] ^= 0x55;
  WriteFile(file, bytes);
}

InstalledFiles ReadInstalled(const fs::path& root) {
  InstalledFiles files;
  // With no folder the result is empty, so a comparison lists every expected file as missing and
  // nothing throws.
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are not recorded, so an empty one goes unnoticed in a comparison.
    if (!entry.is_regular_file()) continue;
    bool writable = (entry.status().permissions() & fs::perms::owner_write) != fs::perms::none;
    files[fs::relative(entry.path(), root).generic_string()] = {ReadFile(entry.path()), writable};
  }
  return files;
}

// An empty result means the trees are equal. A file gets one line, for the first thing found
// wrong: missing, then bytes, then write permission. Files of equal length but different content
// therefore show the same count twice.
std::string Differences(const InstalledFiles& expected, const InstalledFiles& actual) {
  std::ostringstream out;
  for (const auto& [name, file] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      out << name << ": missing\n";
    } else if (found->second.bytes != file.bytes) {
      out << name << ": " << found->second.bytes.size() << " bytes, not the " << file.bytes.size()
          << " expected\n";
    } else if (found->second.writable != file.writable) {
      out << name << ": " << (found->second.writable ? "writable" : "read-only") << ", unlike the other\n";
    }
  }
  for (const auto& [name, file] : actual)
    if (!expected.count(name)) out << name << ": not expected\n";
  return out.str();
}

std::string Differences(const Tree& expected, const InstalledFiles& actual) {
  InstalledFiles files;
  for (const auto& [name, bytes] : expected) files[name] = {bytes, true};
  // Write permission is not part of a member's expectation.
  InstalledFiles seen = actual;
  // Both sides are marked writable, so the permission check in the other overload finds nothing to
  // report.
  for (auto& [name, file] : seen) file.writable = true;
  return Differences(files, seen);
}

RunResult Install(const std::vector<fs::path>& disks, const fs::path& cDrive, const fs::path& workDir,
                  const std::string& keys, const std::vector<std::string>& extra) {
  // Numbers the files of each run, so several runs can share a workDir without overwriting one
  // another's keys, screen and output.
  static int counter = 0;
  const std::string run = std::to_string(++counter);
  fs::create_directories(cDrive);
  WriteFile(workDir / ("keys-" + run), keys);
  std::string list;
  // The images are joined by commas in the order given, all for drive A.
  for (const fs::path& disk : disks) list += (list.empty() ? "" : ",") + disk.string();
  std::string command = "cd " + Q(workDir) + " && " + Quote(KT_INSTALL_BINARY) + " --keys keys-" + run +
                        " --screen screen-" + run + " --floppy " + Quote("A=" + list) + " --hdd " +
                        Quote("C=" + cDrive.string());
  for (const std::string& word : extra) command += " " + Quote(word);
  // Uses RunShell and not Run, because a failing exit status is a result that tests check. The
  // redirections work on names relative to workDir, where the command has changed to.
  ShellResult shell = RunShell(command + " 2>stderr-" + run + " >stdout-" + run, 120);
  RunResult result;
  result.exitStatus = shell.status;
  result.standardOutput = ReadFile(workDir / ("stdout-" + run));
  result.standardError = shell.output + ReadFile(workDir / ("stderr-" + run));
  // A run can end without a screen file; screenText then stays empty.
  if (fs::exists(workDir / ("screen-" + run))) {
    result.screenText = ReadFile(workDir / ("screen-" + run));
    result.screen = ParseScreenFile(result.screenText);
  }
  return result;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool ScreenShows(const ScreenFile& screen, const std::string& text) {
  for (const std::string& row : screen.rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kt::test::real_media
