// The PC's file services over its drives.
#include "platform/dos/dos_files.h"

#include "platform/archives/archive_member_path.h"
#include "platform/dos.h"
#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

// Carries file requests on DOS paths to the volume of the drive they name, and answers in DOS
// error codes. Most calls go through MediaOf first, which settles whether the drive exists and is
// ready, and then apply DOS's rules on names, lengths and attributes around the volume's own work.
// Writing runs from BeginWrite through FileWriter's Write to Commit or Abandon. Where a drive was
// given a free-space figure for the run, Write checks against it, and Commit and DeleteFile bring
// it up to date.
constexpr std::uint8_t kUnseen = dos_attribute::kHidden | dos_attribute::kSystem;
// Making a directory takes a cluster; a host folder has none of its own.
constexpr std::uint64_t kDirectoryRoom = 512;

VolumeEntry DotEntry(const std::string& name) {
  VolumeEntry entry;
  entry.dosName = name;
  entry.isDirectory = true;
  entry.attributes = dos_attribute::kDirectory;
  return entry;
}

}  // namespace

// "C:\KT\DATA" less its drive: what DOS counts of a directory's path.
bool DirectoryPathTooLong(const DosPath& directory) { return directory.ToString().size() - 2 > 64; }

// The length includes the drive and colon: 79 characters pass, 80 do not.
bool FilePathTooLong(const DosPath& file) { return file.ToString().size() > 79; }

// A device name counts anywhere in the path, so C:\NUL\X.TXT is caught as well as C:\NUL.
bool NamesDevice(const DosPath& path) {
  for (const auto& part : path.components)
    if (IsDosDeviceName(part)) return true;
  return false;
}

int FileWriter::Write(const void* data, std::size_t size) {
  if (!Active()) return dos_error::kAccessDenied;
  // Tests the whole file so far, not just this block. With a figure of 1000 and a replaced file of
  // 500, up to 1500 bytes fit; 1200 written plus 400 more is refused. A refusal leaves the writer
  // active, for the caller to abandon.
  if (!files_->HasRoom(drive_, written_ + size, replacedBytes_)) return kDiskFull;
  if (int error = file_->Write(data, size)) return error;
  written_ += size;
  return 0;
}

int FileWriter::Commit() {
  if (!Active()) return dos_error::kAccessDenied;
  int error = file_->Commit();
  // Released before the error is looked at, so the writer is inactive either way and its
  // destructor has nothing left to abandon. The figure changes only after a successful commit.
  file_.reset();
  if (error) return error;
  files_->Account(drive_, replacedBytes_, written_);
  return 0;
}

// Does nothing on an inactive writer, so the destructor and BeginWrite can call it without
// checking.
void FileWriter::Abandon() {
  if (!Active()) return;
  file_->Abandon();
  file_.reset();
}

DosFiles::DosFiles(std::vector<std::unique_ptr<DosDrive>> drives,
                   const std::map<char, std::uint64_t>& freeBytes, char startDrive)
    : freeBytes_(freeBytes), paths_(startDrive) {
  for (auto& drive : drives) {
    char letter = drive->Letter();
    // If two drives share a letter, the later one replaces the earlier.
    drives_[letter] = std::move(drive);
  }
}

// The letter must match the key exactly, case included. The pointer stays owned by drives_.
DosDrive* DosFiles::FindDrive(char letter) const {
  auto found = drives_.find(letter);
  return found == drives_.end() ? nullptr : found->second.get();
}

// On failure out is left as it was.
int DosFiles::Resolve(std::string_view path, DosPath& out) const {
  auto resolved = paths_.Resolve(path);
  if (!resolved || !FindDrive(resolved->drive)) return dos_error::kPathNotFound;
  out = *resolved;
  return 0;
}

int DosFiles::MediaOf(const DosPath& path, Volume*& volume) const {
  DosDrive* drive = FindDrive(path.drive);
  if (!drive) return dos_error::kPathNotFound;
  if (int notReady = drive->Ready()) return notReady;
  volume = drive->Media();
  // Missing media counts as not ready, so a result of 0 guarantees callers a volume that is not
  // null.
  return volume ? 0 : dos_error::kDriveNotReady;
}

int DosFiles::DirectoryExists(const DosPath& directory) const {
  Volume* volume = nullptr;
  if (int error = MediaOf(directory, volume)) return error;
  // The root has no parent and no last component to look up, so ready media is proof enough.
  if (directory.IsRoot()) return 0;
  if (NamesDevice(directory)) return dos_error::kPathNotFound;
  VolumeEntry entry;
  if (volume->Find(directory.Parent().components, directory.components.back(), entry) != 0 ||
      !entry.isDirectory)
    return dos_error::kPathNotFound;
  return 0;
}

int DosFiles::Find(const DosPath& path, VolumeEntry& out) const {
  Volume* volume = nullptr;
  if (int error = MediaOf(path, volume)) return error;
  if (path.IsRoot()) return dos_error::kNoMatch;
  return volume->Find(path.Parent().components, path.components.back(), out);
}

int DosFiles::Search(const DosPath& directory, std::string_view namePattern, bool withDirectories,
                     std::vector<VolumeEntry>& found) const {
  found.clear();
  Volume* volume = nullptr;
  if (int error = MediaOf(directory, volume)) return error;
  if (NamesDevice(directory)) return dos_error::kPathNotFound;
  std::vector<VolumeEntry> entries;
  // The two dot entries are made here, ahead of the listing, and then pass the same pattern test
  // as the rest.
  if (withDirectories && !directory.IsRoot()) {
    entries.push_back(DotEntry("."));
    entries.push_back(DotEntry(".."));
  }
  std::vector<VolumeEntry> listed;
  if (int error = volume->List(directory.components, listed)) return error;
  entries.insert(entries.end(), listed.begin(), listed.end());
  for (auto& entry : entries) {
    // One shared bit is enough to leave an entry out, so a file that is only hidden or only system
    // is skipped, and so are volume labels.
    if (entry.attributes & (kUnseen | dos_attribute::kVolumeLabel)) continue;
    if (entry.isDirectory && !withDirectories) continue;
    if (MatchesPattern(namePattern, entry.dosName)) found.push_back(std::move(entry));
  }
  return 0;
}

int DosFiles::MakeDirectory(const DosPath& directory) {
  if (directory.IsRoot()) return dos_error::kAccessDenied;
  Volume* volume = nullptr;
  if (int error = MediaOf(directory, volume)) return error;
  if (volume->ReadOnly()) return FindDrive(directory.drive)->ReadOnlyRefusal();
  if (NamesDevice(directory) || DirectoryPathTooLong(directory)) return dos_error::kAccessDenied;
  // Only a threshold: 511 free bytes refuse the directory and 512 allow it, but nothing is taken
  // off the figure.
  if (FreeBytes(directory.drive) < kDirectoryRoom) return dos_error::kMakeDirectoryFailed;
  return volume->MakeDirectory(directory.Parent().components, directory.components.back());
}

int DosFiles::ChangeDirectory(const DosPath& directory) {
  // Checked first, so a failed change keeps the current directory as it was.
  if (int error = DirectoryExists(directory)) return error;
  paths_.SetCurrentDirectory(directory.drive, directory.components);
  return 0;
}

int DosFiles::DeleteFile(const DosPath& file) {
  Volume* volume = nullptr;
  if (int error = MediaOf(file, volume)) return error;
  if (file.IsRoot()) return dos_error::kNoMatch;
  VolumeEntry entry;
  if (int error = volume->Find(file.Parent().components, file.components.back(), entry)) return error;
  // Comes before the media test, so a read-only file on read-only media gives "access denied" and
  // not the drive's own refusal.
  if (entry.attributes & dos_attribute::kReadOnly) return dos_error::kAccessDenied;
  if (volume->ReadOnly()) return FindDrive(file.drive)->ReadOnlyRefusal();
  if (int error = volume->RemoveFile(file.Parent().components, file.components.back())) return error;
  // The size was read before the removal, since the entry is gone by now.
  Account(file.drive, entry.size, 0);
  return 0;
}

int DosFiles::OpenFile(const DosPath& file, std::unique_ptr<VolumeFile>& out, VolumeEntry& entry) const {
  if (file.IsRoot() || NamesDevice(file)) return dos_error::kNoMatch;
  Volume* volume = nullptr;
  if (int error = MediaOf(file, volume)) return error;
  // Lookup errors are narrowed to a missing path or a missing file. Errors from the volume's
  // OpenFile below pass through unchanged, and COPY tells read faults by them.
  if (int error = volume->Find(file.Parent().components, file.components.back(), entry))
    return error == dos_error::kPathNotFound ? error : dos_error::kNoMatch;
  if (entry.isDirectory) return dos_error::kNoMatch;
  return volume->OpenFile(file.Parent().components, file.components.back(), out);
}

int DosFiles::BeginWrite(const DosPath& file, const NewFileInfo& info, FileWriter& writer) {
  // A writer used again first drops the file it had not finished.
  writer.Abandon();
  if (file.IsRoot()) return dos_error::kAccessDenied;
  Volume* volume = nullptr;
  if (int error = MediaOf(file, volume)) return error;
  if (volume->ReadOnly()) return FindDrive(file.drive)->ReadOnlyRefusal();
  if (NamesDevice(file)) return dos_error::kAccessDenied;
  if (FilePathTooLong(file)) return dos_error::kPathNotFound;
  // What the file replaces counts only against a figure kept for the run.
  VolumeEntry existing;
  writer.replacedBytes_ = 0;
  if (freeBytes_.contains(file.drive) &&
      volume->Find(file.Parent().components, file.components.back(), existing) == 0 && !existing.isDirectory)
    writer.replacedBytes_ = existing.size;
  if (int error = volume->CreateFile(file.Parent().components, file.components.back(), info, writer.file_))
    return error;
  // The writer keeps this pointer for its room checks and accounting, so the DosFiles object must
  // outlive an active writer.
  writer.files_ = this;
  writer.drive_ = file.drive;
  writer.written_ = 0;
  return 0;
}

// A figure given for the run takes precedence over the volume's own count, but a drive that is not
// ready reports 0 even with a figure.
std::uint64_t DosFiles::FreeBytes(char drive) const {
  DosDrive* found = FindDrive(drive);
  if (!found || found->Ready() != 0 || !found->Media()) return 0;
  auto given = freeBytes_.find(drive);
  return given != freeBytes_.end() ? given->second : found->Media()->FreeBytes();
}

std::string DosFiles::Describe(const DosPath& directory) const {
  Volume* volume = nullptr;
  if (MediaOf(directory, volume) != 0) return "";
  return volume->Describe(directory.components);
}

std::string DosFiles::ReadBackCommand(const DosPath& directory) const {
  Volume* volume = nullptr;
  if (MediaOf(directory, volume) != 0) return "";
  return volume->ReadBackCommand(directory.components);
}

int DosFiles::FlushAll() {
  int result = 0;
  for (auto& [letter, drive] : drives_) {
    if (drive->Ready() != 0 || drive->ReadOnly() || !drive->Media()) continue;
    // A failure does not stop the loop: the other drives are still flushed, and the first error is
    // the one returned.
    if (int error = drive->Media()->Flush(); error && !result) result = error;
  }
  return result;
}

bool DosFiles::HasRoom(char drive, std::uint64_t total, std::uint64_t replaced) const {
  auto given = freeBytes_.find(drive);
  // Without a figure there is no limit here, and running out of space is left to the volume's own
  // write.
  return given == freeBytes_.end() || total <= given->second + replaced;
}

void DosFiles::Account(char drive, std::uint64_t freed, std::uint64_t used) {
  auto given = freeBytes_.find(drive);
  if (given == freeBytes_.end()) return;
  // Freed bytes are added first, and the result stops at 0 because the type is unsigned. From 1000
  // with 300 freed, using 500 leaves 800, while using 1400 leaves 0 instead of wrapping round.
  std::uint64_t room = given->second + freed;
  given->second = used > room ? 0 : room - used;
}

}  // namespace kt::platform
