// The machine description's defaults, environment edits and validation.
#include "platform/dos/machine_description.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/dos/hard_disk_drives.h"
#include "platform/drives/media.h"

namespace kt::platform {
namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string DriveName(char letter) { return std::string{letter, ':'}; }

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

namespace {

struct Placed {
  char letter;
  std::string path;
  dev_t device;
  ino_t inode;
  bool folder;
};

bool SameNode(const struct stat& a, const Placed& b) { return a.st_dev == b.device && a.st_ino == b.inode; }

// True when inner is outer or lies beneath it, walking up from inner.
bool Inside(const Placed& inner, const Placed& outer) {
  std::string path = inner.path;
  for (int level = 0; level < 256; ++level) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    if (SameNode(status, outer)) return true;
    struct stat parent {};
    std::string up = path + "/..";
    if (stat(up.c_str(), &parent) != 0) return false;
    if (parent.st_dev == status.st_dev && parent.st_ino == status.st_ino) return false;  // the root
    path = up;
  }
  return false;
}

std::optional<std::string> FindSharedMedia(const MachineDescription& description) {
  std::vector<Placed> placed;
  for (const auto& drive : description.drives) {
    for (const auto& path : drive.folders) {
      struct stat status {};
      if (stat(path.c_str(), &status) != 0) continue;
      // The partitions of an image given once share it by right.
      if (auto partition = description.partitionDrives.find(drive.letter);
          partition != description.partitionDrives.end() && partition->second.imageLetter)
        continue;
      Placed here{drive.letter, path, status.st_dev, status.st_ino, S_ISDIR(status.st_mode)};
      for (const auto& other : placed) {
        bool shared = here.folder && other.folder ? Inside(here, other) || Inside(other, here)
                                                  : here.device == other.device && here.inode == other.inode;
        if (!shared || other.letter == here.letter) continue;
        std::string first = "drive " + DriveName(other.letter) + " (" + other.path + ")";
        std::string second = "drive " + DriveName(here.letter) + " (" + here.path + ")";
        return first + " and " + second + " share their media: give each drive its own folder or image";
      }
      placed.push_back(here);
    }
  }
  return std::nullopt;
}

}  // namespace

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
    if (drive.kind == DriveDescription::Kind::Cdrom && drive.folders.size() > 1)
      problems.push_back("CD-ROM drive " + DriveName(letter) + " has more than one disc");
    for (const auto& folder : drive.folders) {
      if (auto problem = MediaPathProblem(folder))
        problems.push_back("drive " + DriveName(letter) + " " + *problem);
      else if (drive.kind == DriveDescription::Kind::Cdrom && !IsImagePath(folder))
        problems.push_back("CD-ROM drive " + DriveName(letter) + ": " + folder +
                           " is a folder; give an ISO 9660 disc image");
    }
  }
  if (problems.empty()) {
    if (auto overlap = FindSharedMedia(description)) problems.push_back(*overlap);
  }
  if (description.startDrive && !seen.count(*description.startDrive))
    problems.push_back("the start drive " + DriveName(*description.startDrive) + " is not given");
  return problems;
}

std::vector<DriveMedium> OpenDriveMedia(const DriveDescription& drive, std::uint64_t& volumeId) {
  MediaUse use = drive.kind == DriveDescription::Kind::Floppy  ? MediaUse::kFloppy
                 : drive.kind == DriveDescription::Kind::Cdrom ? MediaUse::kCdrom
                                                               : MediaUse::kFixedDisk;
  std::vector<DriveMedium> media;
  for (const auto& path : drive.folders) {
    bool isImage = IsImagePath(path);
    if (use != MediaUse::kFloppy) {
      media.push_back({path, OpenMedia(path, use, volumeId++), isImage});
      continue;
    }
    // A disk out of a container or a folder of images is an image too.
    for (auto& disk : OpenFloppyMedia(path, volumeId)) {
      const bool fromImage = isImage || disk.name != path;
      media.push_back({std::move(disk.name), std::move(disk.volume), fromImage});
    }
  }
  return media;
}

std::string OpenMachineMedia(MachineDescription& description) {
  std::uint64_t volumeId = 1;
  if (std::string problem = OpenHardDiskDrives(description, volumeId); !problem.empty()) return problem;
  for (const auto& drive : description.drives) {
    if (auto partition = description.partitionDrives.find(drive.letter);
        partition != description.partitionDrives.end()) {
      description.media[drive.letter] = {{drive.folders.front(), partition->second.volume, true}};
      continue;
    }
    try {
      description.media[drive.letter] = OpenDriveMedia(drive, volumeId);
    } catch (const MediaError& failed) {
      return "drive " + DriveName(drive.letter) + " " + failed.what();
    }
  }
  return "";
}

std::vector<std::shared_ptr<Volume>> OpenedVolumes(const MachineDescription& description) {
  std::vector<std::shared_ptr<Volume>> volumes;
  for (const auto& [letter, media] : description.media)
    if (!description.partitionDrives.contains(letter))
      for (const auto& medium : media) volumes.push_back(medium.volume);
  for (const auto& [letter, drive] : description.partitionDrives) volumes.push_back(drive.volume);
  return volumes;
}

char StartDrive(const MachineDescription& description) {
  if (description.startDrive) return *description.startDrive;
  // Where an installer is started from: the floppy drive, else the CD-ROM.
  for (auto kind : {DriveDescription::Kind::Floppy, DriveDescription::Kind::Cdrom}) {
    auto found = std::find_if(description.drives.begin(), description.drives.end(),
                              [kind](const auto& d) { return d.kind == kind; });
    if (found != description.drives.end()) return found->letter;
  }
  return description.drives.empty() ? 'C' : description.drives.front().letter;
}

}  // namespace kt::platform
