// The PC's file services over its drives.
#include "platform/dos/dos_files.h"

#include <fcntl.h>

#include "platform/dos.h"
#include "platform/dos/archive_expander.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/host_errors.h"

namespace kt::platform {
namespace {

constexpr std::uint8_t kUnseen = dos_attribute::kHidden | dos_attribute::kSystem;

HostEntry DotEntry(const std::string& name) {
  HostEntry entry;
  entry.dosName = name;
  entry.isDirectory = true;
  entry.attributes = dos_attribute::kDirectory;
  return entry;
}

}  // namespace

int ReadSome(int fd, void* data, std::size_t size, std::size_t& got) {
  return DosErrorFromErrno(HostReadSome(fd, data, size, got));
}

int FileWriter::Write(const void* data, std::size_t size) {
  if (!Active()) return dos_error::kAccessDenied;
  if (!files_->HasRoom(drive_, written_ + size, replacedBytes_)) return kDiskFull;
  if (int error = HostWriteAll(file_.get(), data, size)) return DosErrorFromErrno(error);
  written_ += size;
  return 0;
}

int FileWriter::Commit() {
  if (!Active()) return dos_error::kAccessDenied;
  file_.Reset();
  if (int error = HostRename(directory_.get(), temporaryName_, finalName_)) {
    HostRemoveFile(directory_.get(), temporaryName_);
    directory_.Reset();
    return DosErrorFromErrno(error);
  }
  files_->Account(drive_, replacedBytes_, written_);
  directory_.Reset();
  return 0;
}

void FileWriter::Abandon() {
  if (!Active()) return;
  file_.Reset();
  HostRemoveFile(directory_.get(), temporaryName_);
  directory_.Reset();
}

DosFiles::DosFiles(std::vector<std::unique_ptr<DosDrive>> drives,
                   const std::map<char, std::uint64_t>& freeBytes, char startDrive)
    : freeBytes_(freeBytes), paths_(startDrive) {
  for (auto& drive : drives) {
    char letter = drive->Letter();
    drives_[letter] = std::move(drive);
  }
}

DosDrive* DosFiles::FindDrive(char letter) const {
  auto found = drives_.find(letter);
  return found == drives_.end() ? nullptr : found->second.get();
}

int DosFiles::Resolve(std::string_view path, DosPath& out) const {
  auto resolved = paths_.Resolve(path);
  if (!resolved || !FindDrive(resolved->drive)) return dos_error::kPathNotFound;
  out = *resolved;
  return 0;
}

int DosFiles::OpenDirectory(const DosPath& directory, UniqueFd& out) const {
  DosDrive* drive = FindDrive(directory.drive);
  if (!drive) return dos_error::kPathNotFound;
  if (int notReady = drive->Ready()) return notReady;
  UniqueFd current;
  if (int error = OpenBeneath(drive->RootFd(), "", O_RDONLY | O_DIRECTORY, 0, current))
    return DosErrorFromErrno(error);
  for (const auto& component : directory.components) {
    HostEntry entry;
    if (FindEntry(current.get(), component, entry) != 0 || !entry.isDirectory)
      return dos_error::kPathNotFound;
    UniqueFd next;
    if (OpenBeneath(current.get(), entry.hostName, O_RDONLY | O_DIRECTORY, 0, next) != 0)
      return dos_error::kPathNotFound;
    current = std::move(next);
  }
  out = std::move(current);
  return 0;
}

int DosFiles::FindEntry(int directoryFd, const std::string& dosName, HostEntry& out) const {
  std::vector<HostEntry> entries;
  if (int error = ListHostDirectory(directoryFd, entries, dosName)) return DosErrorFromErrno(error);
  for (auto& entry : entries) {
    if (entry.dosName == dosName) {
      out = std::move(entry);
      return 0;
    }
  }
  return dos_error::kNoMatch;
}

int DosFiles::Search(const DosPath& directory, std::string_view namePattern, bool withDirectories,
                     std::vector<HostEntry>& found, UniqueFd* directoryOut) const {
  found.clear();
  UniqueFd fd;
  if (int error = OpenDirectory(directory, fd)) return error;
  std::vector<HostEntry> entries;
  if (withDirectories && !directory.IsRoot()) {
    entries.push_back(DotEntry("."));
    entries.push_back(DotEntry(".."));
  }
  std::vector<HostEntry> listed;
  if (int error = ListHostDirectory(fd.get(), listed)) return DosErrorFromErrno(error);
  entries.insert(entries.end(), listed.begin(), listed.end());
  for (auto& entry : entries) {
    if (entry.attributes & kUnseen) continue;
    if (entry.isDirectory && !withDirectories) continue;
    if (MatchesPattern(namePattern, entry.dosName)) found.push_back(std::move(entry));
  }
  if (directoryOut) *directoryOut = std::move(fd);
  return 0;
}

int DosFiles::MakeDirectory(const DosPath& directory) {
  if (directory.IsRoot()) return dos_error::kAccessDenied;
  DosDrive* drive = FindDrive(directory.drive);
  if (!drive) return dos_error::kPathNotFound;
  if (int notReady = drive->Ready()) return notReady;
  if (drive->ReadOnly()) return dos_error::kWriteProtected;
  UniqueFd parent;
  if (int error = OpenDirectory(directory.Parent(), parent)) return error;
  HostEntry existing;
  if (FindEntry(parent.get(), directory.components.back(), existing) == 0) return dos_error::kAccessDenied;
  return DosErrorFromErrno(HostMakeDirectory(parent.get(), directory.components.back()));
}

int DosFiles::ChangeDirectory(const DosPath& directory) {
  UniqueFd fd;
  if (int error = OpenDirectory(directory, fd)) return error;
  paths_.SetCurrentDirectory(directory.drive, directory.components);
  return 0;
}

int DosFiles::DeleteFile(char drive, int directoryFd, const HostEntry& entry) {
  if (entry.attributes & dos_attribute::kReadOnly) return dos_error::kAccessDenied;
  DosDrive* found = FindDrive(drive);
  if (!found) return dos_error::kPathNotFound;
  if (int notReady = found->Ready()) return notReady;
  if (found->ReadOnly()) return dos_error::kWriteProtected;
  if (int error = HostRemoveFile(directoryFd, entry.hostName)) return DosErrorFromErrno(error);
  Account(drive, entry.size, 0);
  return 0;
}

int DosFiles::OpenFile(const DosPath& file, UniqueFd& fd, HostEntry& entry) const {
  if (file.IsRoot()) return dos_error::kNoMatch;
  UniqueFd directory;
  if (int error = OpenDirectory(file.Parent(), directory)) return error;
  if (FindEntry(directory.get(), file.components.back(), entry) != 0 || entry.isDirectory)
    return dos_error::kNoMatch;
  if (int error = OpenBeneath(directory.get(), entry.hostName, O_RDONLY, 0, fd))
    return DosErrorFromErrno(error);
  return 0;
}

int DosFiles::BeginWrite(const DosPath& file, FileWriter& writer) {
  writer.Abandon();
  if (file.IsRoot()) return dos_error::kAccessDenied;
  DosDrive* drive = FindDrive(file.drive);
  if (!drive) return dos_error::kPathNotFound;
  if (int notReady = drive->Ready()) return notReady;
  if (drive->ReadOnly()) return dos_error::kWriteProtected;
  UniqueFd directory;
  if (int error = OpenDirectory(file.Parent(), directory)) return error;
  HostEntry existing;
  writer.finalName_ = file.components.back();
  writer.replacedBytes_ = 0;
  if (FindEntry(directory.get(), file.components.back(), existing) == 0) {
    constexpr std::uint8_t kUnwritable = dos_attribute::kReadOnly | kUnseen;
    if (existing.isDirectory || (existing.attributes & kUnwritable)) return dos_error::kAccessDenied;
    writer.finalName_ = existing.hostName;
    writer.replacedBytes_ = existing.size;
  } else if (HostNameTaken(directory.get(), writer.finalName_)) {
    return dos_error::kAccessDenied;  // a host entry DOS cannot see, e.g. a link
  }
  UniqueFd fd;
  std::string temporary;
  if (int error = HostCreateTemporary(directory.get(), temporary, fd)) return DosErrorFromErrno(error);
  writer.files_ = this;
  writer.drive_ = file.drive;
  writer.directory_ = std::move(directory);
  writer.file_ = std::move(fd);
  writer.temporaryName_ = temporary;
  writer.written_ = 0;
  return 0;
}

std::uint64_t DosFiles::FreeBytes(char drive) const {
  DosDrive* found = FindDrive(drive);
  if (!found || found->Ready() != 0) return 0;
  auto given = freeBytes_.find(drive);
  return given != freeBytes_.end() ? given->second : found->MediaFreeBytes();
}

bool DosFiles::HasRoom(char drive, std::uint64_t total, std::uint64_t replaced) const {
  auto given = freeBytes_.find(drive);
  return given == freeBytes_.end() || total <= given->second + replaced;
}

void DosFiles::Account(char drive, std::uint64_t freed, std::uint64_t used) {
  auto given = freeBytes_.find(drive);
  if (given == freeBytes_.end()) return;
  std::uint64_t room = given->second + freed;
  given->second = used > room ? 0 : room - used;
}

}  // namespace kt::platform
