// The built-in command interpreter.
#include "platform/dos/command_interpreter.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/dos/copy_command.h"
#include "platform/dos/member_writer.h"
#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

constexpr int kDeepestBatch = 8;
constexpr std::size_t kLargestBatch = 64 * 1024;
constexpr char kEndOfFile = 0x1A;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsWord(char c) { return IsBlank(c) || c == '/' || c == ',' || c == ';' || c == '=' || c == '+'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::string Extension(const std::string& dosName) {
  auto dot = dosName.find('.');
  return dot == std::string::npos ? "" : dosName.substr(dot + 1);
}

const DosPath& InterpreterFile() {
  static const DosPath path{kBuiltInDrive, {"COMMAND.COM"}};
  return path;
}

}  // namespace

InterpreterResult CommandInterpreter::Run(std::string_view line) {
  echoOn_ = true;
  return RunLine(line, 0);
}

void CommandInterpreter::Line(std::string_view text) {
  std::string withEnd(text);
  console_.WriteTty(withEnd + "\r\n");
}

std::string CommandInterpreter::Prompt() const {
  char drive = files_.Paths().CurrentDrive();
  return DosPath{drive, files_.Paths().CurrentDirectory(drive)}.ToString() + ">";
}

InterpreterResult CommandInterpreter::RunLine(std::string_view line, int depth) {
  ranBatch_ = false;
  line = Trim(line);
  if (line.empty()) return {};
  std::size_t end = 0;
  while (end < line.size() && !EndsWord(line[end]) && line[end] != '.') ++end;
  std::string word = Upper(line.substr(0, end));
  if (word == "ECHO") return Echo(line.substr(end));
  if (word == "REM") return {};
  while (end < line.size() && !EndsWord(line[end])) ++end;
  word = Upper(line.substr(0, end));
  std::string_view rest = line.substr(end);
  if (word.size() == 2 && word[1] == ':' && word[0] >= 'A' && word[0] <= 'Z') return ChangeDrive(word[0]);
  if (word == "COPY") {
    int exitCode = RunCopy(
        ParseCopyArguments(rest), files_, [this](std::string_view text) { Line(text); }, progress_,
        breakCheck_, &record_);
    return {exitCode, true};
  }
  DosPath program;
  if (FindProgram(word, program) != 0) {
    Line("Bad command or file name");
    return {1, false};
  }
  return RunProgram(program, rest, depth);
}

// "ECHO" shows the state, "ECHO ON"/"ECHO OFF" set it, "ECHO." and "ECHO
// text" print; what follows the one character after ECHO is the text.
InterpreterResult CommandInterpreter::Echo(std::string_view rest) {
  if (Trim(rest).empty() && (rest.empty() || rest.front() != '.')) {
    Line(echoOn_ ? "ECHO is on" : "ECHO is off");
    return {};
  }
  std::string state = Upper(Trim(rest));
  if (state == "ON" || state == "OFF") {
    echoOn_ = state == "ON";
    return {};
  }
  Line(rest.substr(1));
  return {};
}

InterpreterResult CommandInterpreter::ChangeDrive(char drive) {
  if (!files_.FindDrive(drive)) {
    Line("Invalid drive");
    return {1, true};
  }
  files_.Paths().SetCurrentDrive(drive);
  return {};
}

// NAME.COM, NAME.EXE, then NAME.BAT, in the current directory and then
// along PATH; a word with a drive or directory is looked for only there.
int CommandInterpreter::FindProgram(std::string_view word, DosPath& found) const {
  if (word.empty() || HasWildcards(word)) return dos_error::kNoMatch;
  PatternParts parts = SplitPattern(word);
  if (word.back() == '\\' || word.back() == ':' || word.back() == '/') return dos_error::kNoMatch;
  auto name = ToDosName(parts.name);
  if (!name) return dos_error::kNoMatch;
  std::vector<std::string> candidates;
  std::string extension = Extension(*name);
  if (extension.empty()) {
    for (const char* kind : {".COM", ".EXE", ".BAT"}) candidates.push_back(*name + kind);
  } else if (extension == "COM" || extension == "EXE" || extension == "BAT") {
    candidates.push_back(*name);
  } else {
    return dos_error::kNoMatch;
  }
  std::vector<std::string> directories{parts.directory};
  if (parts.directory.empty()) {
    std::string path = FindVariable(environment_, "PATH").value_or("");
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t cut = path.find(';', start);
      if (cut == std::string::npos) cut = path.size();
      std::string_view entry = Trim(std::string_view(path).substr(start, cut - start));
      if (!entry.empty()) directories.emplace_back(entry);
      start = cut + 1;
    }
  }
  for (const auto& text : directories) {
    DosPath directory;
    if (files_.Resolve(text, directory) != 0) continue;
    for (const auto& candidate : candidates) {
      std::vector<VolumeEntry> matches;
      if (files_.Search(directory, candidate, false, matches) == 0 && !matches.empty()) {
        found = directory.Child(matches.front().dosName);
        return 0;
      }
    }
  }
  return dos_error::kNoMatch;
}

InterpreterResult CommandInterpreter::RunProgram(const DosPath& program, std::string_view arguments,
                                                 int depth) {
  if (program == InterpreterFile()) {
    // A second interpreter: with /C it runs the rest, else it has nothing to do.
    std::string_view rest = Trim(arguments);
    if (rest.size() >= 2 && rest[0] == '/' && (rest[1] == 'C' || rest[1] == 'c'))
      return RunLine(rest.substr(2), depth + 1);
    return {};
  }
  if (Extension(program.components.back()) == "BAT") return RunBatch(program, depth);
  return ExpandProgram(program);
}

InterpreterResult CommandInterpreter::ExpandProgram(const DosPath& program) {
  std::unique_ptr<VolumeFile> file;
  VolumeEntry entry;
  if (files_.OpenFile(program, file, entry) != 0) {
    Line("Not ready reading drive " + std::string(1, program.drive));
    record_.NoteExpansion({program, "Not ready reading drive " + std::string(1, program.drive), {}, 0});
    return {1, true};
  }
  char drive = files_.Paths().CurrentDrive();
  MemberWriter sink(files_, DosPath{drive, files_.Paths().CurrentDirectory(drive)});
  VolumeFileSource source(*file);
  // Each member's progress, with how far into the archive its reader is.
  std::uint64_t furthest = 0;
  ProgressListener inArchive;
  if (progress_)
    inArchive = [&](const Progress& member) {
      Progress shown = member;
      shown.archive = program.components.back();
      furthest = std::max(furthest, std::min(source.LastReadEnd(), source.Size()));
      shown.archiveDone = furthest;
      shown.archiveTotal = source.Size();
      progress_(shown);
    };
  ExpandOutcome outcome = ExpandArchive(
      source, sink, [this](std::string_view text) { console_.WriteTty(text); }, inArchive, breakCheck_);
  // The expansion is over: a status line showing it goes back to its own text.
  if (progress_) {
    Progress over;
    over.finished = true;
    progress_(over);
  }
  if (!outcome.isArchive) {
    Line("Cannot run " + program.components.back() + " on this PC");
    record_.NoteExpansion({program, "Cannot run " + program.components.back() + " on this PC", {}, 0});
    return {1, true};
  }
  record_.NoteExpansion({program, outcome.problem, outcome.failedMembers, outcome.failedCount});
  return {outcome.complete ? 0 : 1, true};
}

// Runs each line as the interpreter would, echoing it after the prompt
// while ECHO is on ("@" hides one line); labels are passed over. A line
// that starts another batch file hands control to it, as DOS does.
InterpreterResult CommandInterpreter::RunBatch(const DosPath& batch, int depth) {
  if (depth >= kDeepestBatch) {
    Line("Batch files nest too deeply");
    return {1, true};
  }
  std::unique_ptr<VolumeFile> file;
  VolumeEntry entry;
  std::string text;
  if (files_.OpenFile(batch, file, entry) == 0) {
    char buffer[4096];
    std::size_t got = 0;
    while (text.size() < kLargestBatch && file->ReadAt(text.size(), buffer, sizeof buffer, got) == 0 &&
           got > 0)
      text.append(buffer, got);
  }
  if (auto end = text.find(kEndOfFile); end != std::string::npos) text.resize(end);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t cut = text.find('\n', start);
    if (cut == std::string::npos) cut = text.size();
    std::string_view line = Trim(std::string_view(text).substr(start, cut - start));
    start = cut + 1;
    if (line.empty() || line.front() == ':') continue;
    bool quiet = line.front() == '@';
    if (quiet) line.remove_prefix(1);
    if (echoOn_ && !quiet) Line(Prompt() + std::string(line));
    RunLine(line, depth + 1);
    if (ranBatch_) break;
  }
  ranBatch_ = true;
  return {};
}

}  // namespace kt::platform
