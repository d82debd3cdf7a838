// Expands a ZIP or LHA archive, plain or behind an executable stub, into the
// current directory of the PC, member by member, through a sink that the
// DOS side provides. Knows nothing of host folders or DOS drives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/progress.h"

namespace kt::platform {

// Where the members go. Paths are relative to the current directory, DOS
// components joined by '\', each already a valid upper-case 8.3 name.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // Makes the directory if it is not there; 0 or a DOS error code.
  virtual int MakeDirectory(std::string_view relativePath) = 0;
  // Starts a member file; nothing shows under its name until Commit.
  virtual int BeginFile(std::string_view relativePath) = 0;
  // 0, or a DOS code (for a full disk: kDiskFull).
  virtual int Write(const void* data, std::size_t size) = 0;
  // Puts the finished file in place under its name, over an older file.
  virtual int Commit() = 0;
  // Drops a started file, leaving nothing behind.
  virtual void Abandon() = 0;
};

// Not among the installer's codes: the interpreter's own, for a full disk.
inline constexpr int kDiskFull = 39;

struct ExpandOutcome {
  bool isArchive = false;  // false: not an archive at all; nothing written
  bool complete = false;   // every member was written whole
};

// Expands the archive in the host file at hostPath (opened by path, so that
// a reader can seek past a stub). Writes one line per member, and a message
// for every refused member, damaged data or a full disk, through tty.
ExpandOutcome ExpandArchive(const std::string& hostPath, MemberSink& sink,
                            const std::function<void(std::string_view)>& tty,
                            const ProgressListener& progress);

}  // namespace kt::platform
