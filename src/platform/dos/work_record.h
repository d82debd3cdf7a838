// What the run's copies, expansions, new directories and deletions came
// to. The installer's steps read no copy's outcome, so DOS notes them here,
// and the program tells the user from them what the run did and what it
// left when the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"

namespace kt::platform {

struct CopyNote {
  std::string name;  // the DOS name of the file the copy was to make
  DosPath target;    // where it was to go, when known
  bool targetKnown = false;
  std::uint64_t bytes = 0;  // what it copied, when whole
  std::string problem;      // empty when it was copied whole: COPY's message
};

struct ExpansionNote {
  DosPath archive;
  std::string problem;                     // empty when every member was written whole
  std::vector<std::string> failedMembers;  // the first few, for the user
  std::size_t failedCount = 0;
};

class WorkRecord {
 public:
  void NoteCopy(CopyNote note) { copies_.push_back(std::move(note)); }
  void NoteExpansion(ExpansionNote note) { expansions_.push_back(std::move(note)); }
  void NoteDirectoryMade(const DosPath& directory) { madeDirectories_.push_back(directory); }
  void NoteDeleted(const DosPath& file) { deleted_.push_back(file); }

  const std::vector<CopyNote>& copies() const { return copies_; }
  const std::vector<ExpansionNote>& expansions() const { return expansions_; }
  const std::vector<DosPath>& madeDirectories() const { return madeDirectories_; }
  const std::vector<DosPath>& deleted() const { return deleted_; }
  // Any copy or expansion that did not write its files whole.
  bool AnyFailed() const;

 private:
  std::vector<CopyNote> copies_;
  std::vector<ExpansionNote> expansions_;
  std::vector<DosPath> madeDirectories_;
  std::vector<DosPath> deleted_;
};

}  // namespace kt::platform
