// Expands an archive member by member through a MemberSink, streaming each
// member with a fixed buffer.
#include "platform/archives/archive_expander.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/archive_member_path.h"

namespace kt::platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr std::size_t kLineWidth = 79;

const char* RefusalReason(MemberPathVerdict verdict) {
  switch (verdict) {
    case MemberPathVerdict::kOutside: return " (outside this directory)";
    case MemberPathVerdict::kDeviceName: return " (a device name)";
    case MemberPathVerdict::kNotDosName: return " (not a DOS name)";
    case MemberPathVerdict::kEmpty: return " (no name)";
    case MemberPathVerdict::kAccepted: break;
  }
  return "";
}

class Expansion {
 public:
  Expansion(MemberSink& sink, const std::function<void(std::string_view)>& tty,
            const ProgressListener& progress, const BreakCheck& breakCheck)
      : sink_(sink), tty_(tty), progress_(progress), breakCheck_(breakCheck), buffer_(kBufferSize) {}

  // Reads every member in turn; false when any was not written whole.
  bool Run(ArchiveFormatReader& reader);
  bool Interrupted() const { return interrupted_; }
  // What went wrong, for the caller's record.
  void Tell(ExpandOutcome& outcome) const;

 private:
  enum class Next { kGoOn, kSkip, kStop };  // kSkip: this member cannot be written

  Next Member(ArchiveFormatReader& reader, const MemberInfo& member);
  Next File(ArchiveFormatReader& reader, const MemberInfo& member, const std::string& dosPath);
  // Makes the directory and each one above it, once per expansion; kSkip
  // when one of them could not be made.
  Next Directories(const std::string& dosPath);
  // Handles a failed sink call: a full disk stops the expansion.
  Next SinkFailed(int code, const std::string& dosPath);
  bool BreakPressed();
  void Refuse(std::string_view stored, std::string_view reason);
  void Report(const std::string& dosPath, std::uint64_t done, std::uint64_t total, bool finished);
  void Say(std::string_view label, std::string_view name, std::string_view suffix = {});
  // Notes the first problem and a member that was not written.
  void Problem(std::string_view text);
  void Lost(std::string_view member);

  MemberSink& sink_;
  const std::function<void(std::string_view)>& tty_;
  const ProgressListener& progress_;
  const BreakCheck& breakCheck_;
  std::vector<char> buffer_;
  std::map<std::string, int> directories_;  // made so far, with their result
  bool complete_ = true;
  bool interrupted_ = false;
  int files_ = 0;
  std::string problem_;
  std::vector<std::string> lost_;
  std::size_t lostCount_ = 0;
};

constexpr std::size_t kMembersNamed = 8;

void Expansion::Problem(std::string_view text) {
  if (problem_.empty()) problem_ = text;
}

void Expansion::Lost(std::string_view member) {
  if (lost_.size() < kMembersNamed) lost_.emplace_back(member);
  ++lostCount_;
}

void Expansion::Tell(ExpandOutcome& outcome) const {
  outcome.problem = problem_;
  if (outcome.problem.empty() && interrupted_) outcome.problem = "broken off by Ctrl-Break";
  if (outcome.problem.empty() && !outcome.complete) outcome.problem = "not expanded whole";
  outcome.failedMembers = lost_;
  outcome.failedCount = lostCount_;
}

bool Expansion::Run(ArchiveFormatReader& reader) {
  MemberInfo member;
  bool stopped = false;
  while (!stopped) {
    if (BreakPressed()) {
      stopped = true;
      break;
    }
    member = MemberInfo{};
    ReadStatus status = reader.Next(member);
    if (status == ReadStatus::kEnd) break;
    if (status != ReadStatus::kOk) {
      Say("Archive is damaged", {});
      Problem("Archive is damaged");
      stopped = true;
    } else {
      stopped = Member(reader, member) == Next::kStop;
    }
  }
  if (stopped) complete_ = false;
  if (!stopped && reader.EndIsMissing()) {
    Say("Archive is damaged", {});
    Problem("Archive is damaged");
    complete_ = false;
  }
  if (interrupted_) {
    Say("^C", {});
    return false;
  }
  Say("    ", std::to_string(files_), " file(s) expanded");
  return complete_;
}

Expansion::Next Expansion::Member(ArchiveFormatReader& reader, const MemberInfo& member) {
  const std::string& name = member.storedName;
  if (member.isLink) {
    Refuse(name, " (a link)");
    return Next::kGoOn;
  }
  if (member.isSpecial) {
    Refuse(name, " (not a plain file)");
    return Next::kGoOn;
  }
  MemberPath path = ClassifyMemberPath(name);
  if (path.verdict != MemberPathVerdict::kAccepted) {
    Refuse(name, RefusalReason(path.verdict));
    return Next::kGoOn;
  }
  if (member.isDirectory) return Directories(path.dosPath) == Next::kStop ? Next::kStop : Next::kGoOn;
  if (member.encrypted) {
    Refuse(name, " (encrypted)");
    return Next::kGoOn;
  }
  return File(reader, member, path.dosPath);
}

Expansion::Next Expansion::File(ArchiveFormatReader& reader, const MemberInfo& member,
                                const std::string& dosPath) {
  if (auto slash = dosPath.rfind('\\'); slash != std::string::npos) {
    Next made = Directories(dosPath.substr(0, slash));
    if (made == Next::kStop) return Next::kStop;
    if (made == Next::kSkip) {
      complete_ = false;  // its directory was not made, and that was said
      Lost(dosPath);
      return Next::kGoOn;
    }
  }

  // The first block is read before the file is started, so that a method
  // we cannot decode leaves nothing behind and says so.
  std::size_t got = 0;
  ReadStatus status = reader.ReadData(buffer_.data(), buffer_.size(), got);
  if (status == ReadStatus::kUnsupported) {
    complete_ = false;
    Say("", dosPath, ": compression method " + member.method + " not supported");
    Problem(dosPath + ": compression method " + member.method + " not supported");
    Lost(dosPath);
    return Next::kGoOn;
  }
  Say("  Inflating: ", dosPath);
  if (int code = sink_.BeginFile(dosPath, member); code != 0) return SinkFailed(code, dosPath);
  std::uint64_t total = member.sizeKnown ? member.size : 0;
  std::uint64_t done = 0;
  std::uint64_t lastReported = 0;
  Report(dosPath, 0, total, false);
  for (;;) {
    if (status != ReadStatus::kOk) {
      sink_.Abandon();
      Report(dosPath, done, total, true);
      Say("Archive is damaged", {});
      Problem("Archive is damaged");
      Lost(dosPath);
      return Next::kStop;
    }
    if (got == 0) break;
    if (int code = sink_.Write(buffer_.data(), got); code != 0) {
      sink_.Abandon();
      Report(dosPath, done, total, true);
      return SinkFailed(code, dosPath);
    }
    done += got;
    if (done - lastReported >= kProgressStep) {
      Report(dosPath, done, total, false);
      lastReported = done;
      if (BreakPressed()) {
        sink_.Abandon();
        Report(dosPath, done, total, true);
        Lost(dosPath);
        return Next::kStop;
      }
    }
    status = reader.ReadData(buffer_.data(), buffer_.size(), got);
  }
  if (int code = sink_.Commit(); code != 0) {
    sink_.Abandon();
    Report(dosPath, done, total, true);
    return SinkFailed(code, dosPath);
  }
  Report(dosPath, done, total, true);
  ++files_;
  return Next::kGoOn;
}

Expansion::Next Expansion::Directories(const std::string& dosPath) {
  for (std::size_t end = dosPath.find('\\');; end = dosPath.find('\\', end + 1)) {
    std::string level = dosPath.substr(0, end);
    if (!directories_.contains(level)) {
      Say("   Creating: ", level);
      int code = sink_.MakeDirectory(level);
      directories_[level] = code;
      if (code != 0 && SinkFailed(code, level) == Next::kStop) return Next::kStop;
    }
    if (directories_[level] != 0) return Next::kSkip;
    if (end == std::string::npos) return Next::kGoOn;
  }
}

Expansion::Next Expansion::SinkFailed(int code, const std::string& dosPath) {
  complete_ = false;
  Lost(dosPath);
  if (code == kDiskFull) {
    Say("Disk full", {});
    Problem("Disk full");
    return Next::kStop;
  }
  if (code == kPathTooLong) {
    Say("    Refused: ", dosPath, " (path too long)");
    Problem(dosPath + " refused (path too long)");
    return Next::kGoOn;
  }
  Say("     Failed: ", dosPath, " (DOS error " + std::to_string(code) + ")");
  Problem(dosPath + " failed (DOS error " + std::to_string(code) + ")");
  return Next::kGoOn;
}

bool Expansion::BreakPressed() {
  if (!interrupted_ && breakCheck_ && breakCheck_()) interrupted_ = true;
  return interrupted_;
}

void Expansion::Refuse(std::string_view stored, std::string_view reason) {
  complete_ = false;
  Say("    Refused: ", ShownMemberName(stored), reason);
  Problem(ShownMemberName(stored) + " refused" + std::string(reason));
  Lost(ShownMemberName(stored));
}

void Expansion::Report(const std::string& dosPath, std::uint64_t done, std::uint64_t total, bool finished) {
  if (!progress_) return;
  Progress now;
  now.file = dosPath;
  now.done = done;
  now.total = total;
  now.finished = finished;
  progress_(now);
}

// One line of at most 79 characters; a long name is cut, the rest kept.
void Expansion::Say(std::string_view label, std::string_view name, std::string_view suffix) {
  std::string line(label);
  std::size_t room = kLineWidth > line.size() + suffix.size() ? kLineWidth - line.size() - suffix.size() : 0;
  line += name.substr(0, room);
  line += suffix;
  if (line.size() > kLineWidth) line.resize(kLineWidth);
  line += "\r\n";
  if (tty_) tty_(line);
}

}  // namespace

std::string ShownMemberName(std::string_view stored) {
  std::string shown;
  for (char c : stored) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '/') {
      shown.push_back('\\');
    } else if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      if (c == '\\') {
        shown.push_back('\\');
        continue;
      }
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  while (shown.size() > 1 && shown.back() == '\\') shown.pop_back();
  return shown;
}

ExpandOutcome ExpandArchive(const ArchiveSource& source, MemberSink& sink,
                            const std::function<void(std::string_view)>& tty,
                            const ProgressListener& progress, const BreakCheck& breakCheck) {
  auto reader = OpenArchive(source);
  if (!reader) return {};
  Expansion expansion(sink, tty, progress, breakCheck);
  bool complete = expansion.Run(*reader);
  ExpandOutcome outcome;
  outcome.isArchive = true;
  outcome.complete = complete;
  outcome.interrupted = expansion.Interrupted();
  if (!complete) expansion.Tell(outcome);
  return outcome;
}

}  // namespace kt::platform
