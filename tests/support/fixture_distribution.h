// Fixture distribution sets for whole runs: three disk folders whose archives
// are real self-extracting ZIP files (an MZ stub, then a ZIP made by Info-ZIP
// zip with its offsets fixed by zip -A), and an earlier version's directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kt::test {

// Member name (8.3, upper case) to content.
using Members = std::map<std::string, std::string>;

// Writes exe as an MZ stub followed by a ZIP of members; members stored
// uncompressed (zip -0) when stored is true, so their bytes can be found.
void MakeSelfExtractingZip(const std::filesystem::path& exe, const Members& members, bool stored = false);

// Flips one byte inside the stored data of member text in exe: the archive
// then fails its check when expanded.
void DamageStoredMember(const std::filesystem::path& exe, const std::string& text);

// What each archive of the set holds, for checking the target afterwards.
Members Kestaly1Members();  // program and data
Members Kestaly2Members();  // FoxPro overlay
Members Kestaly3Members();  // FoxPro run-time
Members ManualsMembers();
// The five read files of disk 1.
std::vector<std::string> ReadFileNames();

struct DistributionSet {
  std::filesystem::path disk1, disk2, disk3;
  // For --floppy A=...: the three disk folders joined by commas.
  std::string FloppyList() const;
};

// Writes DISK1, DISK2 and DISK3 under root. KESTALY1.EXE's members are
// stored, so that DamageStoredMember can reach them.
DistributionSet MakeDistributionSet(const std::filesystem::path& root, bool withManuals = true);

// Which run-time file an earlier version's directory holds.
enum class EarlierRuntime { Foxprun, FoxprortOnly, None };

// An earlier version's directory: every file the clean-up names, the
// run-time file(s) given, and the user's data that must survive (CUSTOMER.DBF).
void MakeEarlierVersion(const std::filesystem::path& dir, EarlierRuntime runtime);

// Names of the plain files directly in dir, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

}  // namespace kt::test
