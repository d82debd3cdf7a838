// The machine description's defaults, environment edits and validation.
#include "platform/dos/machine_description.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kt::platform {
namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string DriveName(char letter) { return std::string{letter, ':'}; }

bool IsHostFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Environment DefaultEnvironment() { return {{"COMSPEC", kInterpreterPath}, {"PATH", "Z:\\"}}; }

void SetVariable(Environment& environment, const std::string& name, const std::string& value) {
  std::string key = Upper(name);
  if (value.empty()) return UnsetVariable(environment, key);
  for (auto& [existing, text] : environment) {
    if (existing == key) {
      text = value;
      return;
    }
  }
  environment.emplace_back(key, value);
}

void UnsetVariable(Environment& environment, const std::string& name) {
  std::string key = Upper(name);
  std::erase_if(environment, [&](const auto& entry) { return entry.first == key; });
}

std::optional<std::string> FindVariable(const Environment& environment, const std::string& name) {
  for (const auto& [key, value] : environment)
    if (key == Upper(name)) return value;
  return std::nullopt;
}

std::vector<std::string> ValidateMachine(const MachineDescription& description) {
  std::vector<std::string> problems;
  if (description.drives.empty()) problems.push_back("the PC has no drive; give at least one");
  std::set<char> seen;
  for (const auto& drive : description.drives) {
    char letter = drive.letter;
    if (letter == kBuiltInDrive) {
      problems.push_back("drive Z: is the PC's built-in drive and cannot be given");
      continue;
    }
    if (letter < 'A' || letter > 'Y') {
      problems.push_back("'" + std::string(1, letter) + "' is no drive letter; use A to Y");
      continue;
    }
    if (!seen.insert(letter).second) problems.push_back("drive " + DriveName(letter) + " is given twice");
    if (drive.folders.empty()) problems.push_back("drive " + DriveName(letter) + " has no folder");
    if (drive.kind == DriveDescription::Kind::Fixed && drive.folders.size() > 1)
      problems.push_back("fixed disk " + DriveName(letter) + " has more than one folder");
    for (const auto& folder : drive.folders) {
      if (!IsHostFolder(folder))
        problems.push_back("drive " + DriveName(letter) + ": folder " + folder + " does not exist");
    }
  }
  if (description.startDrive && !seen.count(*description.startDrive))
    problems.push_back("the start drive " + DriveName(*description.startDrive) + " is not given");
  return problems;
}

char StartDrive(const MachineDescription& description) {
  if (description.startDrive) return *description.startDrive;
  auto floppy = std::find_if(description.drives.begin(), description.drives.end(),
                             [](const auto& d) { return d.kind == DriveDescription::Kind::Floppy; });
  if (floppy != description.drives.end()) return floppy->letter;
  return description.drives.empty() ? 'C' : description.drives.front().letter;
}

}  // namespace kt::platform
