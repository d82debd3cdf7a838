// The PC's file services over its drives: path resolution, directory
// searches, making and entering directories, deleting, reading and writing
// files, and free space. Every result is 0 or a DOS error code; each
// drive's media is reached only through its Volume.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_path.h"
#include "platform/drives/volume.h"

namespace kt::platform {

class DosFiles;

// DOS's limits: a directory's path holds 64 characters from its first
// backslash, a whole name 79 with its drive.
bool DirectoryPathTooLong(const DosPath& directory);
bool FilePathTooLong(const DosPath& file);

// A file being written; it shows under its DOS name only after Commit.
// Dropped unless committed.
class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter() { Abandon(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // 0, or kDiskFull when the drive has no room left for it.
  int Write(const void* data, std::size_t size);
  int Commit();
  void Abandon();
  bool Active() const { return file_ != nullptr; }
  std::uint64_t Written() const { return written_; }

 private:
  friend class DosFiles;
  DosFiles* files_ = nullptr;
  char drive_ = 0;
  std::unique_ptr<VolumeNewFile> file_;
  std::uint64_t replacedBytes_ = 0;  // what the file it replaces held
  std::uint64_t written_ = 0;
};

class DosFiles {
 public:
  // freeBytes: the figures given for the run, by drive letter. Such a
  // figure is kept in bytes, not clusters, so that a run's limit is exact.
  DosFiles(std::vector<std::unique_ptr<DosDrive>> drives, const std::map<char, std::uint64_t>& freeBytes,
           char startDrive);

  DosPathState& Paths() { return paths_; }
  const DosPathState& Paths() const { return paths_; }
  DosDrive* FindDrive(char letter) const;

  // 0, or 76 when the text is no valid path or names no drive.
  int Resolve(std::string_view path, DosPath& out) const;
  // 0, 71 (drive not ready) or 76 (no such directory, or a device name).
  int DirectoryExists(const DosPath& directory) const;
  // Any entry by its path, attributes regardless: 0, 53, 71 or 76.
  int Find(const DosPath& path, VolumeEntry& out) const;
  // The ordinary files (and with withDirectories, the directories, "." and
  // ".." below the root included) of a directory that match namePattern, in
  // directory order. Hidden and system entries are not found. 0, 71 or 76;
  // no match is 0 with nothing found.
  int Search(const DosPath& directory, std::string_view namePattern, bool withDirectories,
             std::vector<VolumeEntry>& found) const;

  // One level: 0, 70 (read-only media), 71, 75 (exists, a device name, too
  // long a path), 76 (no parent), 5 (no room).
  int MakeDirectory(const DosPath& directory);
  // 0, 71 or 76.
  int ChangeDirectory(const DosPath& directory);
  // An ordinary file: 0, 75 (read-only), 70, 71, 53.
  int DeleteFile(const DosPath& file);
  // For reading: 0, 71, 76 or 53 (no such file, or a directory).
  int OpenFile(const DosPath& file, std::unique_ptr<VolumeFile>& out, VolumeEntry& entry) const;
  // Starts writing file, replacing a file of that name when committed: 0,
  // 70, 71, 76 (no directory, too long a path), 75 (a directory, a device
  // name, a read-only, hidden or system file there).
  int BeginWrite(const DosPath& file, const NewFileInfo& info, FileWriter& writer);

  // What DIR would report; 0 for a drive that is not there or not ready.
  std::uint64_t FreeBytes(char drive) const;
  // Where a path is on the host, for the user; empty when not ready.
  std::string Describe(const DosPath& directory) const;
  // The host command that lists it (see Volume::ReadBackCommand), or "".
  std::string ReadBackCommand(const DosPath& directory) const;
  // Every writable drive's media made durable.
  int FlushAll();

 private:
  friend class FileWriter;
  // The volume of path's drive: 0, 71, 76.
  int MediaOf(const DosPath& path, Volume*& volume) const;
  // Room for a write of total bytes that replaces replaced bytes.
  bool HasRoom(char drive, std::uint64_t total, std::uint64_t replaced) const;
  void Account(char drive, std::uint64_t freed, std::uint64_t used);

  std::map<char, std::unique_ptr<DosDrive>> drives_;
  std::map<char, std::uint64_t> freeBytes_;  // only drives given a figure
  DosPathState paths_;
};

// True when any component of path is a device name (NUL, CON, ...).
bool NamesDevice(const DosPath& path);

}  // namespace kt::platform
