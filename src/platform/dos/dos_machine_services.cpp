// The DOS machine's file services with the codes the installer expects.
#include "platform/dos/dos_machine.h"
#include "platform/dos/listing_entry.h"

namespace kt::platform {

int DosMachine::MakeDirectory(std::string_view path) {
  DosPath directory;
  if (path.empty() || files_->Resolve(path, directory) != 0) return dos_error::kMakeDirectoryFailed;
  if (files_->MakeDirectory(directory) != 0) return dos_error::kMakeDirectoryFailed;
  work_.NoteDirectoryMade(directory);
  return 0;
}

int DosMachine::ChangeDirectory(std::string_view path) {
  DosPath directory;
  if (path.empty() || files_->Resolve(path, directory) != 0) return dos_error::kPathNotFound;
  return files_->ChangeDirectory(directory) == 0 ? 0 : dos_error::kPathNotFound;
}

int DosMachine::DeleteMatching(std::string_view pattern) {
  if (pattern.empty()) return dos_error::kMakeDirectoryFailed;
  PatternParts parts = SplitPattern(pattern);
  DosPath directory;
  if (files_->Resolve(parts.directory, directory) != 0) return dos_error::kPathNotFound;
  std::vector<VolumeEntry> matches;
  if (int error = files_->Search(directory, parts.name, false, matches)) return error;
  if (matches.empty()) return dos_error::kNoMatch;
  for (const auto& match : matches) {
    if (int error = files_->DeleteFile(directory.Child(match.dosName))) return error;
    work_.NoteDeleted(directory.Child(match.dosName));
  }
  return 0;
}

int DosMachine::FindFile(std::string_view path) {
  DosPath file;
  if (path.empty() || files_->Resolve(path, file) != 0) return dos_error::kPathNotFound;
  VolumeEntry entry;
  if (int error = files_->Find(file, entry)) return error;
  return entry.isDirectory ? dos_error::kNoMatch : 0;
}

int DosMachine::ListingProbe(std::string_view pattern) {
  console_.WriteTty("\r\n");
  PatternParts parts = SplitPattern(pattern);
  DosPath directory;
  if (files_->Resolve(parts.directory, directory) != 0) return dos_error::kPathNotFound;
  std::vector<VolumeEntry> matches;
  if (int error = files_->Search(directory, parts.name, true, matches)) return error;
  if (matches.empty()) return dos_error::kNoMatch;
  for (const auto& match : matches) {
    if (console_.CursorColumn() - 1 + kListingEntryWidth >= 80) console_.WriteTty("\r\n");
    console_.WriteTty(ListingEntry(match.dosName, match.isDirectory));
  }
  console_.WriteTty("\r\n");
  console_.WriteTty(FreeSpaceLine(files_->FreeBytes(directory.drive)));
  console_.WriteTty("\r\n");
  return 0;
}

}  // namespace kt::platform
