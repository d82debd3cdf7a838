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

struct DriveDescription {
  enum class Kind { Floppy, Fixed, Cdrom };
  char letter = 'C';
  Kind kind = Kind::Fixed;
  // A floppy drive's disks in order, the first one in the drive; a fixed
  // disk's one host folder or hard-disk image; a CD-ROM's one disc image.
  // Each is a folder or an image file, told apart by what the path is; a
  // floppy's container becomes the disks inside it when its media are
  // opened ("set.zip:Disk 2.img").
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
  // Media opened ahead by OpenMachineMedia, by path; the machine opens the
  // others itself.
  std::map<std::string, std::shared_ptr<Volume>> openedMedia;
  // The partitions of hard-disk images, by drive letter.
  std::map<char, PartitionDrive> partitionDrives;
};

// What is wrong with the description, one message a problem; empty when the
// machine can be built. Checks letters (A-Y, each once), that every drive has
// its folders, that each is an existing host folder or image file, and that
// no two drives share media: the same folder or image, or one folder inside
// another (compared by device and inode, not by spelling).
std::vector<std::string> ValidateMachine(const MachineDescription& description);

// Opens every drive's media (taking the locks a run holds), so that media
// in use or unreadable are refused before the run: "" or what is wrong.
// Every DOS partition of a hard-disk image becomes a drive, lettered as
// DOS does (see HardDiskDrives). A container in a floppy drive's list is
// replaced by the disks it holds.
std::string OpenMachineMedia(MachineDescription& description);

// Every volume OpenMachineMedia opened: media by path, then partitions.
std::vector<std::shared_ptr<Volume>> OpenedVolumes(const MachineDescription& description);

// The drive current at start, by the rule above.
char StartDrive(const MachineDescription& description);

}  // namespace kt::platform
