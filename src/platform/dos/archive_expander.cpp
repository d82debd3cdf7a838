// Expands a ZIP or LHA archive member by member through a MemberSink,
// streaming each member with a fixed buffer.
#include "platform/dos/archive_expander.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/dos/archive_member_path.h"
#include "platform/dos/archive_reader.h"

namespace kt::platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr std::size_t kLineWidth = 79;

// Names as DOS shows them, with '\' between components.
std::string Shown(std::string_view stored) {
  std::string shown(stored);
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  while (shown.size() > 1 && shown.back() == '\\') shown.pop_back();
  return shown;
}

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
            const ProgressListener& progress)
      : sink_(sink), tty_(tty), progress_(progress), buffer_(kBufferSize) {}

  // Reads every member in turn; false when any was not written whole.
  bool Run(const ArchiveReader& reader);

 private:
  enum class Next { kGoOn, kSkip, kStop };  // kSkip: this member cannot be written

  Next Member(struct archive* a, struct archive_entry* entry);
  Next File(struct archive* a, struct archive_entry* entry, const std::string& dosPath);
  // Makes the directory and each one above it, once per expansion; kSkip
  // when one of them could not be made.
  Next Directories(const std::string& dosPath);
  // Handles a failed sink call: a full disk stops the expansion.
  Next SinkFailed(int code, const std::string& dosPath);
  void Refuse(std::string_view stored, std::string_view reason);
  void Report(const std::string& dosPath, std::uint64_t done, std::uint64_t total, bool finished);
  void Say(std::string_view label, std::string_view name, std::string_view suffix = {});

  MemberSink& sink_;
  const std::function<void(std::string_view)>& tty_;
  const ProgressListener& progress_;
  std::vector<char> buffer_;
  std::map<std::string, int> directories_;  // made so far, with their result
  bool complete_ = true;
  int files_ = 0;
};

bool Expansion::Run(const ArchiveReader& reader) {
  struct archive* a = reader.Get();
  struct archive_entry* entry = nullptr;
  bool stopped = false;
  while (!stopped) {
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      Say("Archive is damaged", {});
      stopped = true;
    } else {
      stopped = Member(a, entry) == Next::kStop;
    }
  }
  if (stopped) complete_ = false;
  if (!stopped && reader.EndIsMissing()) {
    Say("Archive is damaged", {});
    complete_ = false;
  }
  Say("    ", std::to_string(files_), " file(s) expanded");
  return complete_;
}

Expansion::Next Expansion::Member(struct archive* a, struct archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    Refuse("?", " (unreadable name)");
    return Next::kGoOn;
  }
  auto type = archive_entry_filetype(entry);
  if (type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr) {
    Refuse(name, " (a link)");
    return Next::kGoOn;
  }
  if (type != AE_IFREG && type != AE_IFDIR) {
    Refuse(name, " (not a plain file)");
    return Next::kGoOn;
  }
  MemberPath path = ClassifyMemberPath(name);
  if (path.verdict != MemberPathVerdict::kAccepted) {
    Refuse(name, RefusalReason(path.verdict));
    return Next::kGoOn;
  }
  if (type == AE_IFDIR) return Directories(path.dosPath) == Next::kStop ? Next::kStop : Next::kGoOn;
  if (archive_entry_is_encrypted(entry)) {
    Refuse(name, " (encrypted)");
    return Next::kGoOn;
  }
  return File(a, entry, path.dosPath);
}

Expansion::Next Expansion::File(struct archive* a, struct archive_entry* entry, const std::string& dosPath) {
  if (auto slash = dosPath.rfind('\\'); slash != std::string::npos) {
    Next made = Directories(dosPath.substr(0, slash));
    if (made == Next::kStop) return Next::kStop;
    if (made == Next::kSkip) {
      complete_ = false;  // its directory was not made, and that was said
      return Next::kGoOn;
    }
  }

  Say("  Inflating: ", dosPath);
  if (int code = sink_.BeginFile(dosPath); code != 0) return SinkFailed(code, dosPath);
  std::uint64_t total =
      archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  std::uint64_t done = 0;
  std::uint64_t lastReported = 0;
  Report(dosPath, 0, total, false);
  for (;;) {
    la_ssize_t got = archive_read_data(a, buffer_.data(), buffer_.size());
    if (got == 0) break;
    if (got < 0) {
      sink_.Abandon();
      Report(dosPath, done, total, true);
      Say("Archive is damaged", {});
      return Next::kStop;
    }
    if (int code = sink_.Write(buffer_.data(), static_cast<std::size_t>(got)); code != 0) {
      sink_.Abandon();
      Report(dosPath, done, total, true);
      return SinkFailed(code, dosPath);
    }
    done += static_cast<std::uint64_t>(got);
    if (done - lastReported >= kProgressStep) {
      Report(dosPath, done, total, false);
      lastReported = done;
    }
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
  if (code == kDiskFull) {
    Say("Disk full", {});
    return Next::kStop;
  }
  Say("     Failed: ", dosPath, " (DOS error " + std::to_string(code) + ")");
  return Next::kGoOn;
}

void Expansion::Refuse(std::string_view stored, std::string_view reason) {
  complete_ = false;
  Say("    Refused: ", Shown(stored), reason);
}

void Expansion::Report(const std::string& dosPath, std::uint64_t done, std::uint64_t total, bool finished) {
  if (progress_) progress_(Progress{dosPath, done, total, finished});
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

ExpandOutcome ExpandArchive(const std::string& hostPath, MemberSink& sink,
                            const std::function<void(std::string_view)>& tty,
                            const ProgressListener& progress) {
  ArchiveReader reader = ArchiveReader::Open(hostPath);
  if (!reader.IsOpen()) return {};
  Expansion expansion(sink, tty, progress);
  bool complete = expansion.Run(reader);
  return {true, complete};
}

}  // namespace kt::platform
