// Progress of long DOS work (a copy, an expansion), for a status line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kt::platform {

struct Progress {
  std::string file;         // DOS name of what is being written
  std::uint64_t done = 0;   // bytes so far
  std::uint64_t total = 0;  // bytes in all; 0 when not known
  bool finished = false;
  // During an expansion: the archive (DOS name) and how far into it.
  std::string archive;
  std::uint64_t archiveDone = 0;
  std::uint64_t archiveTotal = 0;
};

using ProgressListener = std::function<void(const Progress&)>;

// Asked often during long DOS work (a copy, an expansion): true when
// Ctrl-Break was pressed, so the command in progress is abandoned.
using BreakCheck = std::function<bool()>;

}  // namespace kt::platform
