// The file system on one medium (a host folder, a disk image, the built-in
// drive) as DOS's file services use it. Every result is 0 or a DOS error
// code (platform/dos.h): host errors are turned into DOS codes by each kind
// of volume, once, at the bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_words/dos_stamp.h"

namespace kt::platform {

// A directory beneath a volume's root: upper-case DOS names, outermost
// first; empty for the root.
using VolumePath = std::vector<std::string>;

struct VolumeEntry {
  std::string dosName;  // "NAME.EXT", upper case
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::uint8_t attributes = 0;  // dos_attribute bits
  DosStamp stamp;
  // The same file gives the same pair (copying a file onto itself).
  std::uint64_t volumeId = 0;
  std::uint64_t fileId = 0;
  // Permission bits of a host file (0 where the volume has none), so that a
  // copy never gets more than its source had.
  std::uint32_t hostMode = 0;
};

// A file open for reading.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to size bytes at offset; got is short only at the end of the file.
  virtual int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) = 0;
};

// What a new file is made with.
struct NewFileInfo {
  DosStamp stamp;                 // 0: the time of the write
  std::uint8_t attributes = 0;    // read-only, hidden, system, archive
  std::uint32_t hostMode = 0644;  // the most a host file may be given (umask applies)
};

// A file being written: nothing shows under its name until Commit, which
// replaces an older file of that name whole. Dropped unless committed.
class VolumeNewFile {
 public:
  virtual ~VolumeNewFile() = default;
  // 0, kDiskFull when the medium has no room, or another DOS code.
  virtual int Write(const void* data, std::size_t size) = 0;
  // The file's bytes are durable before its name shows on the medium; a
  // volume may gather commits and put them in place together, at the
  // latest on Flush or when the name is next looked at through it.
  virtual int Commit() = 0;
  virtual void Abandon() = 0;
};

class Volume {
 public:
  virtual ~Volume() = default;

  // True when nothing on the medium may change.
  virtual bool ReadOnly() const = 0;
  // Every entry of a directory, hidden and system ones and directories
  // included, without "." and "..", sorted by DOS name. 0, 76 (no such
  // directory) or the code of a damaged medium.
  virtual int List(const VolumePath& directory, std::vector<VolumeEntry>& out) = 0;
  // One entry by DOS name: 0, 53 (none) or 76 (no such directory).
  virtual int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) = 0;
  // A file for reading: 0, 53 (none, or a directory) or 76.
  virtual int OpenFile(const VolumePath& directory, std::string_view name,
                       std::unique_ptr<VolumeFile>& out) = 0;
  // Starts a new file: 0, 70 (read-only medium), 75 (a directory, or a
  // read-only, hidden or system file of that name), 76.
  virtual int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                         std::unique_ptr<VolumeNewFile>& out) = 0;
  // One level in an existing parent: 0, 70, 75 (exists), 76, 5 (no room).
  virtual int MakeDirectory(const VolumePath& directory, std::string_view name) = 0;
  // An ordinary file: 0, 70, 75 (read-only), 53, 76.
  virtual int RemoveFile(const VolumePath& directory, std::string_view name) = 0;
  // What the medium itself has free, in bytes.
  virtual std::uint64_t FreeBytes() = 0;
  // Where a directory is on the host, for the user: "kt-pc/C/KT", or
  // "disk1.img" and the DOS path within it.
  virtual std::string Describe(const VolumePath& directory) = 0;
  // A host command that lists the directory, where the medium is a raw
  // image mtools reads ("mdir -i pc.img@@32256 ::KT"); "" otherwise.
  virtual std::string ReadBackCommand(const VolumePath& /*directory*/) { return {}; }
  // Everything written so far made durable on the host.
  virtual int Flush() = 0;
  // What could not be checked when the medium was opened, for the user; "".
  virtual std::string Notice() { return {}; }
  // At the end of a run: "" while the name the user gave still leads to
  // the medium written, else what happened to it.
  virtual std::string Whereabouts() { return {}; }
};

}  // namespace kt::platform
