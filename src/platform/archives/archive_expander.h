// Expands an archive of any format the readers know, plain or
// self-extracting, into the current directory of the PC, member by member,
// through a sink that the DOS side provides. Knows nothing of drives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archives/archive_format.h"
#include "platform/dos.h"
#include "platform/progress.h"

namespace kt::platform {

// A sink's answer for a member whose path DOS cannot hold (too long).
inline constexpr int kPathTooLong = -2;

// Where the members go. Paths are relative to the current directory, DOS
// components joined by '\', each already a valid upper-case 8.3 name.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // Makes the directory if it is not there; 0 or a DOS error code.
  virtual int MakeDirectory(std::string_view relativePath) = 0;
  // Starts a member file with the stamp and attributes stored for it;
  // nothing shows under its name until Commit.
  virtual int BeginFile(std::string_view relativePath, const MemberInfo& member) = 0;
  // 0, or a DOS code (for a full disk: kDiskFull).
  virtual int Write(const void* data, std::size_t size) = 0;
  // Puts the finished file in place under its name, over an older file.
  virtual int Commit() = 0;
  // Drops a started file, leaving nothing behind.
  virtual void Abandon() = 0;
};

struct ExpandOutcome {
  bool isArchive = false;    // false: not an archive at all; nothing written
  bool complete = false;     // every member was written whole
  bool interrupted = false;  // Ctrl-Break stopped it
  // When not complete: the first thing that went wrong, as the screen said
  // it, and the members not written (the first few by name).
  std::string problem;
  std::vector<std::string> failedMembers;
  std::size_t failedCount = 0;
};

// Expands the archive in source. Writes one line per member, and a message
// for every refused member, unsupported method, damaged data or a full
// disk, through tty. breakCheck, when set, is asked between blocks.
ExpandOutcome ExpandArchive(const ArchiveSource& source, MemberSink& sink,
                            const std::function<void(std::string_view)>& tty,
                            const ProgressListener& progress, const BreakCheck& breakCheck = {});

// A stored name as the user may read it: '\' between components, control
// and non-ASCII bytes as \xNN.
std::string ShownMemberName(std::string_view stored);

}  // namespace kt::platform
