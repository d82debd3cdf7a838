// What PC to build: its drives, its environment and its current drive at
// start. A plain value the program fills from its command line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kt::platform {

class Volume;

// One medium of a drive, opened: a floppy drive has one a disk (a
// container in its list gives one a disk inside it), other drives one.
struct DriveMedium {
  std::string name;  // the path given, or "set.zip:Disk 2.img" for a disk in a container
  std::shared_ptr<Volume> volume;
  bool isImage = false;  // not a host folder: named on the status line
};

struct DriveDescription {
  enum class Kind { Floppy, Fixed, Cdrom };
  char letter = 'C';
  Kind kind = Kind::Fixed;
  // A floppy drive's disks in order, the first one in the drive; a fixed
  // disk's one host folder or hard-disk image; a CD-ROM's one disc image.
  // Each is a folder or an image file, told apart by what the path is.
  std::vector<std::string> folders;
  // Free bytes the drive reports at the start of the run, instead of what
  // its media has; writes beyond that fail as on a full disk.
  std::optional<std::uint64_t> freeBytes;
};

// A drive that is a DOS partition of a hard-disk image, as OpenMachineMedia
// opened it.
struct PartitionDrive {
  std::shared_ptr<Volume> volume;
  std::string partition;  // "partition 5"; empty for a whole-image file system
  char imageLetter = 0;   // the letter the image was given, when it is not this drive's
};

// NAME=VALUE pairs in the order DOS keeps them; names in upper case.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The letter of the built-in read-only drive that holds the interpreter.
inline constexpr char kBuiltInDrive = 'Z';
inline constexpr const char* kInterpreterPath = "Z:\\COMMAND.COM";

// COMSPEC naming the built-in interpreter, and PATH=Z:\.
Environment DefaultEnvironment();
// Sets (or with no value removes) NAME, upper-cased as DOS's SET does.
void SetVariable(Environment& environment, const std::string& name, const std::string& value);
void UnsetVariable(Environment& environment, const std::string& name);
std::optional<std::string> FindVariable(const Environment& environment, const std::string& name);

struct MachineDescription {
  std::vector<DriveDescription> drives;
  Environment environment = DefaultEnvironment();
  // Empty: the first floppy drive, else the first CD-ROM drive, else the
  // first drive.
  std::optional<char> startDrive;
  // The media OpenMachineMedia opened, by drive letter; the machine opens
  // a drive's media itself when it has none here.
  std::map<char, std::vector<DriveMedium>> media;
  // The partitions of hard-disk images, by drive letter.
  std::map<char, PartitionDrive> partitionDrives;
};

// What is wrong with the description, one message a problem; empty when the
// machine can be built. Checks letters (A-Y, each once), that every drive has
// its folders, that each is an existing host folder or image file, and that
// no two drives share media: the same folder or image, or one folder inside
// another (compared by device and inode, not by spelling).
std::vector<std::string> ValidateMachine(const MachineDescription& description);

// The media of one drive's folders: a folder, an image, or for a floppy
// drive also a container, whose disks each become one. Throws MediaError.
std::vector<DriveMedium> OpenDriveMedia(const DriveDescription& drive, std::uint64_t& volumeId);

// Opens every drive's media (taking the locks a run holds), so that media
// in use or unreadable are refused before the run: "" or what is wrong.
// Every DOS partition of a hard-disk image becomes a drive, lettered as
// DOS does (see HardDiskDrives).
std::string OpenMachineMedia(MachineDescription& description);

// Every volume OpenMachineMedia opened: the drives' media, then partitions.
std::vector<std::shared_ptr<Volume>> OpenedVolumes(const MachineDescription& description);

// The drive current at start, by the rule above.
char StartDrive(const MachineDescription& description);

}  // namespace kt::platform
