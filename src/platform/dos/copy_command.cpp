// The interpreter's COPY.
#include "platform/dos/copy_command.h"

#include <array>
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

// Carries out COPY in two stages. ParseCopyArguments cuts the command text into names and
// switches, and RunCopy turns the names into a list of matching files, one target directory and
// one rule for target names. Every refusal about the command as a whole comes before the first
// write. Copier then streams one match at a time through a FileWriter, which ends in Commit or is
// dropped. Its lastMessage and interrupted fields tell RunCopy why a copy failed, so that the
// record can say so too.
constexpr std::size_t kBufferBytes = 64 * 1024;
// With full 64 KB blocks this is reached after every fourth one. The break check shares the step,
// so a shorter file is copied without asking it.
constexpr std::uint64_t kProgressEvery = 256 * 1024;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

std::string DriveText(char drive) { return std::string(1, drive); }

// What a failure to write on drive means to the user.
std::string WriteFailure(int error, char drive, const std::string& name, const std::string& destination) {
  switch (error) {
    case dos_error::kWriteProtected: return "Write protect error writing drive " + DriveText(drive);
    case dos_error::kDriveNotReady: return "Not ready writing drive " + DriveText(drive);
    case dos_error::kAccessDenied: return "Access denied - " + name;
    case dos_error::kPathNotFound: return "Path not found - " + destination;
    case kDiskFull: return "Insufficient disk space";
    default: return "Write fault writing drive " + DriveText(drive);
  }
}

// RunCopy fills this by position, so the order of the fields matters. The references must outlive
// the copier; the two texts stay as the user typed them, for use in messages.
struct Copier {
  DosFiles& files;
  const std::function<void(std::string_view)>& line;
  const ProgressListener& progress;
  const BreakCheck& breakCheck;
  WorkRecord* record;
  std::string sourceText;
  std::string destinationText;
  // Set only when the break check stops a copy. CopyOne says nothing in that case; RunCopy writes
  // the "^C".
  bool interrupted = false;
  std::string lastMessage;

  void Say(std::string_view text) {
    lastMessage = text;
    line(text);
  }

  // A copy's outcome for the run's record; problem empty when whole.
  void Note(std::string name, const DosPath* target, std::string problem, std::uint64_t bytes = 0) const {
    if (!record) return;
    // A null target is noted as an empty path with its flag false, which keeps "no target known"
    // apart from a real path.
    CopyNote note{std::move(name), target ? *target : DosPath{}, target != nullptr, bytes,
                  std::move(problem)};
    record->NoteCopy(std::move(note));
  }

  // A command that fails before any file is known: the file it named.
  int Refuse(std::string_view message) {
    Say(message);
    Note(SplitPattern(sourceText).name, nullptr, std::string(message));
    return 1;
  }

  void Report(const Progress& state) const {
    if (progress) progress(state);
  }

  // Different paths can lead to the same file, so equal volume and file ids count as well as equal
  // paths. A target that cannot be found counts as different, the usual case for a new file.
  bool SameFile(const DosPath& source, const VolumeEntry& sourceEntry, const DosPath& target) const {
    if (source == target) return true;
    VolumeEntry existing;
    if (files.Find(target, existing) != 0) return false;
    return existing.volumeId == sourceEntry.volumeId && existing.fileId == sourceEntry.fileId;
  }

  // A copy keeps its source's date and time, and never gets more
  // permission bits than the source had (it is always writable, as DOS's
  // copies are).
  static NewFileInfo CopyInfo(const VolumeEntry& source) {
    NewFileInfo info;
    info.stamp = source.stamp;
    // Drops the execute bits and adds owner write: 0755 becomes 0644, and 0555 becomes 0444 and
    // then 0644. A mode of 0 leaves the default of NewFileInfo in place.
    if (source.hostMode != 0) info.hostMode = (source.hostMode & 0666) | 0200;
    return info;
  }

  // One file; false after its message.
  bool CopyOne(const DosPath& source, const DosPath& target) {
    std::unique_ptr<VolumeFile> in;
    VolumeEntry entry;
    if (int error = files.OpenFile(source, in, entry)) {
      if (error == dos_error::kDriveNotReady)
        Say("Not ready reading drive " + DriveText(source.drive));
      else if (error == dos_error::kMediaError || error == dos_error::kDeviceError)
        Say("Read fault reading drive " + DriveText(source.drive));
      else
        Say("File not found - " + sourceText);
      return false;
    }
    // Must come before BeginWrite, so that a file is never set up as its own replacement.
    if (SameFile(source, entry, target)) {
      Say("File cannot be copied onto itself");
      return false;
    }
    const std::string& name = target.components.back();
    FileWriter writer;
    // From here on an early return drops the unfinished file: the writer's destructor abandons
    // whatever was not committed.
    if (int error = files.BeginWrite(target, CopyInfo(entry), writer)) {
      Say(WriteFailure(error, target.drive, name, destinationText));
      return false;
    }
    Progress state;
    state.file = name;
    state.total = entry.size;
    Report(state);
    std::uint64_t reported = 0;
    std::array<char, kBufferBytes> buffer;
    for (;;) {
      std::size_t got = 0;
      // state.done is both the progress figure and the read offset, so it may grow only by the
      // bytes just written.
      if (in->ReadAt(state.done, buffer.data(), buffer.size(), got) != 0) {
        writer.Abandon();
        Say("Read fault reading drive " + DriveText(source.drive));
        return false;
      }
      // Nothing read means the end of the file. An empty source gets here at once and is still
      // committed, as an empty file.
      if (got == 0) break;
      if (int error = writer.Write(buffer.data(), got)) {
        writer.Abandon();
        Say(WriteFailure(error, target.drive, name, destinationText));
        return false;
      }
      state.done += got;
      if (state.done - reported >= kProgressEvery) {
        reported = state.done;
        Report(state);
        if (breakCheck && breakCheck()) {
          writer.Abandon();
          interrupted = true;
          return false;
        }
      }
    }
    if (int error = writer.Commit()) {
      Say(WriteFailure(error, target.drive, name, destinationText));
      return false;
    }
    // Reported only after Commit succeeds, so a listener never sees a failed copy as finished.
    state.finished = true;
    Report(state);
    return true;
  }
};

}  // namespace

CopyArguments ParseCopyArguments(std::string_view text) {
  CopyArguments arguments;
  std::string word;
  // Empty words are skipped, so a run of separators yields no empty names.
  auto flush = [&] {
    if (!word.empty()) arguments.names.push_back(word);
    word.clear();
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (IsSeparator(c)) {
      flush();
    } else if (c == '/') {
      // A switch also ends the name before it: "A.TXT/V" gives the name A.TXT and the switch V.
      flush();
      // Only one character belongs to the switch; whatever follows starts a new word. A '/' at the
      // end or before a separator is dropped.
      if (k + 1 < text.size() && !IsSeparator(text[k + 1])) {
        char letter = text[++k];
        arguments.switches.push_back(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32)
                                                                    : letter);
      }
    } else {
      word.push_back(c);
    }
  }
  flush();
  return arguments;
}

// Works on the padded forms, where the first 8 places are the name and the rest the extension.
// "A?C.TXT" applied to XYZ.DOC gives AYC.TXT. If either text has no padded form, or no name
// characters result, the source name is kept.
std::string ApplyNameTemplate(std::string_view nameTemplate, std::string_view sourceName) {
  auto want = PaddedForm(nameTemplate);
  auto have = PaddedForm(sourceName);
  if (!want || !have) return std::string(sourceName);
  std::string name, extension;
  for (std::size_t k = 0; k < want->size(); ++k) {
    char c = (*want)[k] == '?' ? (*have)[k] : (*want)[k];
    if (c == ' ') continue;
    (k < 8 ? name : extension).push_back(c);
  }
  if (name.empty()) return std::string(sourceName);
  return extension.empty() ? name : name + "." + extension;
}

int RunCopy(const CopyArguments& arguments, DosFiles& files,
            const std::function<void(std::string_view)>& line, const ProgressListener& progress,
            const BreakCheck& breakCheck, WorkRecord* record) {
  if (arguments.names.empty()) {
    line("Required parameter missing");
    return 1;
  }
  if (arguments.names.size() > 2) {
    line("Too many parameters");
    return 1;
  }
  Copier copier{files,
                line,
                progress,
                breakCheck,
                record,
                arguments.names[0],
                arguments.names.size() > 1 ? arguments.names[1] : "",
                false,
                {}};
  auto invalidDrive = [&](std::string_view text) {
    char drive = DrivePrefix(text);
    return drive != 0 && !files.FindDrive(drive);
  };

  // The source files.
  PatternParts source = SplitPattern(copier.sourceText);
  DosPath sourceDirectory;
  // Checked before Resolve, which reports an unknown drive as a missing path; that would come out
  // below as "File not found".
  if (invalidDrive(copier.sourceText)) return copier.Refuse("Invalid drive");
  std::vector<VolumeEntry> matches;
  int error = files.Resolve(source.directory, sourceDirectory);
  // Directories are included so that a source naming one can be recognized in the next step.
  if (error == 0) error = files.Search(sourceDirectory, source.name, true, matches);
  bool several = HasWildcards(source.name);
  // A plain name that matches one directory stands for all files in it, so the search runs again
  // inside. The copy then counts as several files even if it finds just one.
  if (error == 0 && !several && matches.size() == 1 && matches[0].isDirectory) {
    sourceDirectory = sourceDirectory.Child(matches[0].dosName);
    error = files.Search(sourceDirectory, "*.*", false, matches);
    several = true;
  }
  std::erase_if(matches, [](const VolumeEntry& entry) { return entry.isDirectory; });
  // Resolve never gives this error, so it comes from a search and sourceDirectory already holds
  // the drive.
  if (error == dos_error::kDriveNotReady)
    return copier.Refuse("Not ready reading drive " + DriveText(sourceDirectory.drive));
  if (error != 0 || matches.empty()) return copier.Refuse("File not found - " + copier.sourceText);

  // Where they go: a directory (keeping their names), a name template, or one file.
  DosPath targetDirectory;
  // Holds the naming rule for all matches: empty keeps each source name, wildcards make it a
  // template, and anything else is the one target name.
  std::string targetName;
  if (invalidDrive(copier.destinationText)) return copier.Refuse("Invalid drive");
  PatternParts destination = SplitPattern(copier.destinationText);
  if (files.Resolve(destination.directory, targetDirectory) != 0)
    return copier.Refuse("Path not found - " + copier.destinationText);
  if (copier.destinationText.empty() || destination.name == "*.*") {
    targetName.clear();
  } else if (HasWildcards(destination.name)) {
    targetName = destination.name;
  } else if (auto name = ToDosName(destination.name); !name)
    return copier.Refuse("Path not found - " + copier.destinationText);
  else if (files.DirectoryExists(targetDirectory.Child(*name)) == 0) {
    targetDirectory = targetDirectory.Child(*name);
  } else {
    targetName = *name;
  }
  // Also catches a drive that is not ready, which the check above merely takes for "no such
  // directory". Testing once here refuses the whole command before any file is touched.
  if (int reach = files.DirectoryExists(targetDirectory))
    return copier.Refuse(WriteFailure(reach, targetDirectory.drive, "", copier.destinationText));
  if (!targetName.empty() && !HasWildcards(targetName) && matches.size() > 1)
    return copier.Refuse("Cannot copy several files onto one file - " + copier.destinationText);

  int copied = 0;
  int result = 0;
  for (const auto& match : matches) {
    std::string name = targetName.empty()         ? match.dosName
                       : HasWildcards(targetName) ? ApplyNameTemplate(targetName, match.dosName)
                                                  : targetName;
    DosPath target = targetDirectory.Child(name);
    // After a failure the loop goes on only to note the remaining files as not copied.
    if (result != 0) {
      copier.Note(name, &target, "not copied: the copy stopped before it");
      continue;
    }
    if (several) line(sourceDirectory.Child(match.dosName).ToString());
    if (!copier.CopyOne(sourceDirectory.Child(match.dosName), target)) {
      if (copier.interrupted) line("^C");
      // A break leaves no message behind, so it needs a text of its own; other failures reuse what
      // the user was shown.
      copier.Note(name, &target, copier.interrupted ? "broken off by Ctrl-Break" : copier.lastMessage);
      result = 1;
      continue;
    }
    copier.Note(name, &target, "", match.size);
    ++copied;
  }
  // Files finished before a failure still count, so this line can appear together with a result of
  // 1.
  if (copied > 0) {
    char report[40];
    std::snprintf(report, sizeof report, "%9d file(s) copied", copied);
    line(report);
  }
  return result;
}

}  // namespace kt::platform
