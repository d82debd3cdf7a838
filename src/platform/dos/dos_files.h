// The PC's file services over its drives: path resolution, directory
// searches, making and entering directories, deleting, reading and writing
// files, and free space. Every result is 0 or a DOS error code; the host is
// reached only through host_folder.h, beneath each drive's root.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/host_folder.h"
#include "platform/dos/unique_fd.h"

namespace kt::platform {

class DosFiles;

// A file being written under a temporary host name; it shows under its DOS
// name only after Commit. Dropped unless committed.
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
  bool Active() const { return file_.valid(); }
  std::uint64_t Written() const { return written_; }

 private:
  friend class DosFiles;
  DosFiles* files_ = nullptr;
  char drive_ = 0;
  UniqueFd directory_;
  UniqueFd file_;
  std::string temporaryName_;
  std::string finalName_;
  std::uint64_t replacedBytes_ = 0;  // what the file it replaces held
  std::uint64_t written_ = 0;
};

// Reads from a file opened by DosFiles::OpenFile: 0 or a DOS code; got is 0
// at the end of the file.
int ReadSome(int fd, void* data, std::size_t size, std::size_t& got);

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
  // 0, 71 (drive not ready) or 76 (no such directory).
  int OpenDirectory(const DosPath& directory, UniqueFd& out) const;
  // Any entry of the open directory by DOS name, attributes regardless: 0 or 53.
  int FindEntry(int directoryFd, const std::string& dosName, HostEntry& out) const;
  // The ordinary files (and with withDirectories, the directories, "." and
  // ".." below the root included) of a directory that match namePattern, in
  // directory order. Hidden and system entries are not found. 0, 71 or 76;
  // no match is 0 with nothing found.
  int Search(const DosPath& directory, std::string_view namePattern, bool withDirectories,
             std::vector<HostEntry>& found, UniqueFd* directoryOut = nullptr) const;

  // One level: 0, 70 (read-only media), 71, 75 (exists) or 76 (no parent).
  int MakeDirectory(const DosPath& directory);
  // 0, 71 or 76.
  int ChangeDirectory(const DosPath& directory);
  // An entry found in the open directory: 0, 75 (read-only), 70 or a host error.
  int DeleteFile(char drive, int directoryFd, const HostEntry& entry);
  // For reading: 0, 71, 76 or 53 (no such file, or a directory).
  int OpenFile(const DosPath& file, UniqueFd& fd, HostEntry& entry) const;
  // Starts writing file, replacing a file of that name when committed: 0,
  // 70, 71, 76, 75 (a directory, read-only, hidden or system file there).
  int BeginWrite(const DosPath& file, FileWriter& writer);

  // What DIR would report; 0 for a drive that is not there or not ready.
  std::uint64_t FreeBytes(char drive) const;

 private:
  friend class FileWriter;
  // Room for a write of total bytes that replaces replaced bytes.
  bool HasRoom(char drive, std::uint64_t total, std::uint64_t replaced) const;
  void Account(char drive, std::uint64_t freed, std::uint64_t used);

  std::map<char, std::unique_ptr<DosDrive>> drives_;
  std::map<char, std::uint64_t> freeBytes_;  // only drives given a figure
  DosPathState paths_;
};

}  // namespace kt::platform
