// kt-make-demo-set: writes the demo distribution set (DISK1, DISK2, DISK3,
// or the floppy images disk1.img, disk2.img, disk3.img) or an earlier
// version's installed directory from the texts in demo/.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line_habits.h"
#include "demo_program.h"
#include "floppy_image.h"
#include "sfx_zip.h"

namespace fs = std::filesystem;
using kt::tools::Member;

namespace {

// Turns a tree of source texts into disk folders, floppy images or an installed directory. main
// reads the options, settles the source folder and calls one maker, which gathers its files in
// memory as lists of Member before it writes the first of them. For the disks, DiskFiles joins the
// read files and the self-extracting archives. Files are written through WriteAll, which shares
// the temporary file's name with the signal handler, so the handler is installed before any maker
// runs. Problems travel as exceptions to main, which prints them and returns 1.
struct Archive {
  std::size_t disk;  // 1 to 3
  const char* name;
  const char* source;  // folder under demo/
};

// disk - 1 indexes DiskFiles' array of three, so disk must stay within 1 to 3; archives that share
// a disk land on it in the order of this table.
constexpr Archive kArchives[] = {
    {1, "KESTALY1.EXE", "kestaly1"},
    {2, "KESTALY2.EXE", "kestaly2"},
    {3, "KESTALY3.EXE", "kestaly3"},
    {3, "MANUALS.EXE", "manuals"},
};
constexpr const char* kReadFiles = "disk1";  // the read files, put on disk 1 as they are
constexpr const char* kEarlier = "earlier";
constexpr const char* kEarlierFoxprort = "earlier-foxprort";  // the older run-time's files
constexpr std::string_view kStubLine = "Run this archive with the installer";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Upper-case 8.3, as every name on the set must already be.
bool IsDosName(std::string_view name) {
  auto dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  // README passes without a dot, but README. does not. A second dot ends up in the extension and
  // fails the character test, as lower case does.
  if (dot != std::string_view::npos && extension.empty()) return false;
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
  };
  return std::all_of(base.begin(), base.end(), allowed) &&
         std::all_of(extension.begin(), extension.end(), allowed);
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot read " + file.string());
  std::ostringstream text;
  // An empty file sets the fail bit of text here, but str() still gives the empty string.
  text << in.rdbuf();
  return text.str();
}

// The file being written under its temporary name, removed by an ending signal.
char pendingName[4096];

extern "C" void OnEndingSignal(int signal) {
  if (pendingName[0] != '\0') unlink(pendingName);
  // With the default action back, raising the signal again ends the process by the signal itself,
  // so its parent sees that status.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void RemovePendingOnEndingSignals() {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) std::signal(signal, OnEndingSignal);
}

// The file arrives whole: written under a name beside it, synced, renamed.
void WriteAll(const fs::path& file, const std::string& content) {
  // In the same folder as the target, because rename replaces a file in one step only within a
  // file system. README.TXT is first written as .README.TXT.kt-new.
  std::string pending = (file.parent_path() / ("." + file.filename().string() + ".kt-new")).string();
  if (pending.size() >= sizeof pendingName) throw Failure("path too long: " + file.string());
  // Set before open, so a signal that comes right after the file is created finds its name.
  std::memcpy(pendingName, pending.c_str(), pending.size() + 1);
  int fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  // write may take only part of the content; done moves on by what it took. Empty content skips
  // the loop and still gives a file.
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  const timespec dated[2] = {{kt::tools::kSetTime, 0}, {kt::tools::kSetTime, 0}};
  // The times are set after the last write, which would change them, and before fsync, so they are
  // synced with the data.
  ok = ok && futimens(fd, dated) == 0 && fsync(fd) == 0;
  // Saved now because close and unlink below may overwrite errno.
  int error = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(pending.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) unlink(pending.c_str());
  pendingName[0] = '\0';
  if (!ok) throw Failure("cannot write " + file.string() + ": " + std::strerror(error));
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A source .EXE or .COM holds the line its program prints; any other file is
// text, given DOS line ends.
std::string DosContent(const std::string& name, const std::string& source) {
  if (EndsWith(name, ".EXE") || EndsWith(name, ".COM")) {
    std::string line = source.substr(0, source.find_first_of("\r\n"));
    return EndsWith(name, ".EXE") ? kt::tools::DosExe(line) : kt::tools::DosCom(line);
  }
  std::string text;
  for (std::size_t k = 0; k < source.size(); ++k) {
    // A line feed that already follows a carriage return is left alone, so a file with DOS line
    // ends comes through unchanged.
    if (source[k] == '\n' && (k == 0 || source[k - 1] != '\r')) text += '\r';
    text += source[k];
  }
  return text;
}

// Every file and folder beneath folder, in name order, a folder before what it holds.
std::vector<Member> ReadMembers(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw Failure("no folder " + folder.string());
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  // The iterator's order is unspecified; sorting makes the result repeatable, and since paths
  // compare part by part, a folder precedes its contents.
  std::sort(paths.begin(), paths.end());
  std::vector<Member> members;
  for (const fs::path& path : paths) {
    std::string relative = fs::relative(path, folder).generic_string();
    for (const auto& component : fs::path(relative)) {
      if (!IsDosName(component.string())) throw Failure("not an upper-case DOS name: " + path.string());
    }
    if (fs::is_directory(path)) {
      // The trailing slash is what marks a folder for WriteMembers; FloppyImage refuses such a
      // member.
      members.push_back({relative + "/", {}});
    } else {
      members.push_back({relative, DosContent(path.filename().string(), ReadAll(path))});
    }
  }
  return members;
}

void WriteMembers(const fs::path& target, const std::vector<Member>& members) {
  for (const Member& member : members) {
    // WriteAll does not create folders, so a folder's member has to come before its files, as
    // ReadMembers orders them.
    if (member.name.back() == '/') {
      fs::create_directories(target / member.name);
    } else {
      WriteAll(target / member.name, member.content);
    }
  }
}

// Each disk's files, in order: the read files and the archives.
std::array<std::vector<Member>, 3> DiskFiles(const fs::path& source) {
  std::array<std::vector<Member>, 3> disks;
  disks[0] = ReadMembers(source / kReadFiles);
  const std::string stub = kt::tools::DosExe(kStubLine);
  for (const Archive& archive : kArchives) {
    std::string zip = kt::tools::WriteZip(ReadMembers(source / archive.source));
    disks[archive.disk - 1].push_back({archive.name, kt::tools::SelfExtracting(stub, zip)});
  }
  return disks;
}

void MakeDistributionSet(const fs::path& source, const fs::path& out) {
  // Read and packed first, so a problem in the sources is reported before remove_all deletes the
  // last run's folders with everything in them.
  auto disks = DiskFiles(source);
  for (std::size_t k = 0; k < disks.size(); ++k) {
    fs::path disk = out / ("DISK" + std::to_string(k + 1));
    fs::remove_all(disk);
    fs::create_directories(disk);
    WriteMembers(disk, disks[k]);
  }
}

// out/disk1.img, disk2.img and disk3.img: 1.44 MB floppies labelled KT DISK 1 and so on.
void MakeFloppyImages(const fs::path& source, const fs::path& out) {
  auto disks = DiskFiles(source);
  std::array<std::string, 3> images;
  for (std::size_t k = 0; k < disks.size(); ++k) {
    // All three are built before the first is written; if one does not fit, no image file is
    // touched.
    images[k] = kt::tools::FloppyImage(disks[k], "KT DISK " + std::to_string(k + 1));
  }
  fs::create_directories(out);
  for (std::size_t k = 0; k < images.size(); ++k) {
    WriteAll(out / ("disk" + std::to_string(k + 1) + ".img"), images[k]);
  }
}

// The earlier version with FOXPRUN.EXE, or with --foxprort the older one
// that has FOXPRORT.EXE in its place.
void MakeEarlierVersion(const fs::path& source, const fs::path& target, bool foxprort) {
  fs::create_directories(target);
  std::vector<Member> members = ReadMembers(source / kEarlier);
  if (foxprort) {
    // Matches from the start of the relative path, so a FOXPRUN file inside a subfolder would
    // stay.
    std::erase_if(members, [](const Member& m) { return m.name.starts_with("FOXPRUN."); });
    std::vector<Member> older = ReadMembers(source / kEarlierFoxprort);
    members.insert(members.end(), older.begin(), older.end());
  }
  // Files already in target under other names stay; unlike the disk folders it is not emptied.
  WriteMembers(target, members);
}

constexpr const char* kUsage =
    "usage: kt-make-demo-set [--source DEMO] OUTDIR\n"
    "       kt-make-demo-set [--source DEMO] --images OUTDIR\n"
    "       kt-make-demo-set [--source DEMO] --earlier-version DIR [--foxprort]\n"
    "Writes the demo distribution set as the folders OUTDIR/DISK1, DISK2 and DISK3, or with\n"
    "--images as the 1.44 MB floppy images OUTDIR/disk1.img, disk2.img and disk3.img; or an\n"
    "earlier version's installed directory (with --foxprort the one of the older run-time).\n";

// Lets main tell an unknown option from a known one used wrongly, such as --source with no value,
// which gets the usage text.
constexpr const char* kOptions[] = {"--help",   "-h",       "--version",         "-V",
                                    "--source", "--images", "--earlier-version", "--foxprort"};

int Usage() {
  std::cerr << kUsage;
  return 64;
}

// The texts of an installed copy (PREFIX/share/kt-install/demo beside
// PREFIX/bin), else those of the source tree it was built from.
fs::path DefaultSource() {
  std::error_code ignored;
  // /opt/kt/bin/kt-make-demo-set gives /opt/kt/share/kt-install/demo. If the link cannot be read
  // the result is a relative path, which the check of the error code below keeps from being used.
  fs::path installed = fs::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "share" /
                       "kt-install" / "demo";
  if (!ignored && fs::is_directory(installed / kReadFiles, ignored)) return installed;
  return KT_DEMO_SOURCE;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path source;
  fs::path out;
  fs::path earlier;
  bool foxprort = false, images = false;
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::cout << kt::app::WrapText(kUsage, kt::app::HelpWidth());
      return 0;
    } else if (arg == "--version" || arg == "-V") {
      std::cout << "kt-make-demo-set " KT_VERSION "\n";
      return 0;
    } else if (arg == "--source" && k + 1 < argc) {
      source = argv[++k];
    } else if (arg == "--earlier-version" && k + 1 < argc) {
      earlier = argv[++k];
    } else if (arg == "--foxprort") {
      foxprort = true;
    } else if (arg == "--images") {
      images = true;
    } else if (!arg.starts_with("-") && out.empty()) {
      out = arg;
    } else if (std::vector<std::string> known(std::begin(kOptions), std::end(kOptions));
               arg.size() > 1 && arg.starts_with("-") &&
               std::find(known.begin(), known.end(), std::string(arg.substr(0, arg.find('=')))) ==
                   known.end()) {
      // The name is compared only up to an equals sign, so --source=DIR counts as known and gets
      // the usage text instead, as a lone hyphen does.
      std::cerr << kt::app::UnrecognizedOption("kt-make-demo-set", arg, known);
      return 64;
    } else {
      return Usage();
    }
  }
  // Exactly one of OUTDIR and --earlier-version must be given; --foxprort goes only with the
  // latter and --images only with the former.
  if (out.empty() == earlier.empty() || (foxprort && earlier.empty()) || (images && out.empty()))
    return Usage();
  if (source.empty()) source = DefaultSource();
  RemovePendingOnEndingSignals();
  try {
    if (!earlier.empty()) {
      MakeEarlierVersion(source, earlier, foxprort);
    } else if (images) {
      MakeFloppyImages(source, out);
    } else {
      MakeDistributionSet(source, out);
    }
  } catch (const std::exception& e) {
    std::cerr << "kt-make-demo-set: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
