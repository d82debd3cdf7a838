// Building fixture distribution sets with Info-ZIP zip.
#include "support/fixture_distribution.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/test_support.h"

namespace kt::test {
namespace fs = std::filesystem;

namespace {

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture command failed: " + command);
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A few hundred bytes that start like a DOS program: "MZ", the count of
// bytes in the last page and of pages, then padding.
std::string MzStub() {
  std::string stub(384, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[2] = static_cast<char>(384 % 512);
  stub[4] = 1;
  stub[8] = 4;  // header paragraphs
  const std::string note = "Run this archive with the installer.";
  std::copy(note.begin(), note.end(), stub.begin() + 64);
  return stub;
}

}  // namespace

void MakeSelfExtractingZip(const fs::path& exe, const Members& members, bool stored) {
  TempDir work;
  fs::path sources = work / "members";
  std::string names;
  for (const auto& [name, content] : members) {
    WriteFile(sources / name, content);
    names += " " + Quoted(name);
  }
  fs::path zip = work / "archive.zip";
  Run("cd " + Quoted(sources) + " && zip -q -X " + (stored ? "-0 " : "") + Quoted(zip) + names);
  fs::create_directories(exe.parent_path());
  WriteFile(exe, MzStub() + ReadFile(zip));
  Run("zip -q -A " + Quoted(exe));
}

void DamageStoredMember(const fs::path& exe, const std::string& text) {
  std::string bytes = ReadFile(exe);
  size_t at = bytes.find(text);
  if (at == std::string::npos) throw std::runtime_error("member text not in archive");
  bytes[at + text.size() / 2] ^= 0x20;
  WriteFile(exe, bytes);
}

Members Kestaly1Members() {
  return {{"KT.BAT", "@ECHO OFF\r\nECHO KESTREL TALLYBOOK\r\n"},
          {"KT.FXP", "program of the invoice book, compiled\r\n"},
          {"KTINVOIC.DBF", "invoice table of the program and data archive\r\n"},
          {"CONFIG.FX", "RESOURCE=OFF\r\n"}};
}

Members Kestaly2Members() { return {{"FOXPRO.OVL", "overlay of the run-time\r\n"}}; }

Members Kestaly3Members() { return {{"FOXPRUN.EXE", "MZ run-time of the new version\r\n"}}; }

Members ManualsMembers() { return {{"KT-MAN1.DOC", "Chapter 1: keeping the book\r\n"}}; }

std::vector<std::string> ReadFileNames() {
  return {"KT-FILES.DOC", "KT-FEATU.DOC", "KT-READ.ME", "KT-INVOI", "KT-LICEN.DOC"};
}

std::string DistributionSet::FloppyList() const {
  return disk1.string() + "," + disk2.string() + "," + disk3.string();
}

DistributionSet MakeDistributionSet(const fs::path& root, bool withManuals) {
  DistributionSet set{root / "DISK1", root / "DISK2", root / "DISK3"};
  for (const std::string& name : ReadFileNames()) WriteFile(set.disk1 / name, "read file " + name + "\r\n");
  MakeSelfExtractingZip(set.disk1 / "KESTALY1.EXE", Kestaly1Members(), true);
  MakeSelfExtractingZip(set.disk2 / "KESTALY2.EXE", Kestaly2Members());
  MakeSelfExtractingZip(set.disk3 / "KESTALY3.EXE", Kestaly3Members());
  if (withManuals) MakeSelfExtractingZip(set.disk3 / "MANUALS.EXE", ManualsMembers());
  return set;
}

void MakeEarlierVersion(const fs::path& dir, EarlierRuntime runtime) {
  fs::create_directories(dir);
  if (runtime == EarlierRuntime::Foxprun) WriteFile(dir / "FOXPRUN.EXE", "old run-time");
  if (runtime == EarlierRuntime::FoxprortOnly) WriteFile(dir / "FOXPRORT.EXE", "old run-time");
  for (const char* name :
       {"FOXPRUN.OVL", "KTMAIN.FOX", "KTPRTCDE.DBF", "CONFIG.FX", "KT.BAT", "KTNAME.TXT", "KTRF.COM",
        "READ-ME.TXT", "KTMAIN.FXP", "KTCKDOOR.BIN", "FOXUSER.DBF", "FOXUSER.FPT", "CUSTOMER.DBF"})
    WriteFile(dir / name, std::string("old ") + name);
}

std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kt::test
