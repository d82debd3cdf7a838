// kt-make-demo-set: writes the demo distribution set (DISK1, DISK2, DISK3)
// or an earlier version's installed directory from the texts in demo/.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_program.h"
#include "sfx_zip.h"

namespace fs = std::filesystem;
using kt::tools::Member;

namespace {

struct Archive {
  const char* disk;
  const char* name;
  const char* source;  // folder under demo/
};

constexpr Archive kArchives[] = {
    {"DISK1", "KESTALY1.EXE", "kestaly1"},
    {"DISK2", "KESTALY2.EXE", "kestaly2"},
    {"DISK3", "KESTALY3.EXE", "kestaly3"},
    {"DISK3", "MANUALS.EXE", "manuals"},
};
constexpr const char* kReadFiles = "disk1";  // the read files, copied to DISK1 as they are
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
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw Failure("cannot write " + file.string());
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
  std::sort(paths.begin(), paths.end());
  std::vector<Member> members;
  for (const fs::path& path : paths) {
    std::string relative = fs::relative(path, folder).generic_string();
    for (const auto& component : fs::path(relative)) {
      if (!IsDosName(component.string())) throw Failure("not an upper-case DOS name: " + path.string());
    }
    if (fs::is_directory(path)) {
      members.push_back({relative + "/", {}});
    } else {
      members.push_back({relative, DosContent(path.filename().string(), ReadAll(path))});
    }
  }
  return members;
}

void WriteMembers(const fs::path& target, const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (member.name.back() == '/') {
      fs::create_directories(target / member.name);
    } else {
      WriteAll(target / member.name, member.content);
    }
  }
}

void MakeDistributionSet(const fs::path& source, const fs::path& out) {
  for (const char* disk : {"DISK1", "DISK2", "DISK3"}) {
    fs::remove_all(out / disk);
    fs::create_directories(out / disk);
  }
  WriteMembers(out / "DISK1", ReadMembers(source / kReadFiles));
  const std::string stub = kt::tools::DosExe(kStubLine);
  for (const Archive& archive : kArchives) {
    std::string zip = kt::tools::WriteZip(ReadMembers(source / archive.source));
    WriteAll(out / archive.disk / archive.name, kt::tools::SelfExtracting(stub, zip));
  }
}

// The earlier version with FOXPRUN.EXE, or with --foxprort the older one
// that has FOXPRORT.EXE in its place.
void MakeEarlierVersion(const fs::path& source, const fs::path& target, bool foxprort) {
  fs::create_directories(target);
  std::vector<Member> members = ReadMembers(source / kEarlier);
  if (foxprort) {
    std::erase_if(members, [](const Member& m) { return m.name.starts_with("FOXPRUN."); });
    std::vector<Member> older = ReadMembers(source / kEarlierFoxprort);
    members.insert(members.end(), older.begin(), older.end());
  }
  WriteMembers(target, members);
}

int Usage() {
  std::cerr << "usage: kt-make-demo-set [--source DEMO] OUTDIR\n"
               "       kt-make-demo-set [--source DEMO] --earlier-version DIR [--foxprort]\n"
               "Writes OUTDIR/DISK1, DISK2 and DISK3, or an earlier version's directory.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path source = KT_DEMO_SOURCE;
  fs::path out;
  fs::path earlier;
  bool foxprort = false;
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (arg == "--source" && k + 1 < argc) {
      source = argv[++k];
    } else if (arg == "--earlier-version" && k + 1 < argc) {
      earlier = argv[++k];
    } else if (arg == "--foxprort") {
      foxprort = true;
    } else if (!arg.starts_with("-") && out.empty()) {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (out.empty() == earlier.empty() || (foxprort && earlier.empty())) return Usage();
  try {
    if (!earlier.empty()) {
      MakeEarlierVersion(source, earlier, foxprort);
    } else {
      MakeDistributionSet(source, out);
    }
  } catch (const std::exception& e) {
    std::cerr << "kt-make-demo-set: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
