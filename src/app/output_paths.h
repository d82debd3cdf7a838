// Files the program writes for the user (--screen, --record, snaps) must
// never land on what the run reads or writes: its images, containers,
// folders and the files in them, the key script, an image's journal.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/console/key_script.h"
#include "platform/dos/machine_description.h"

namespace kt::app {

// What an output path may not be, gathered from the machine's drives and
// the key script before anything is opened or written.
class ProtectedPaths {
 public:
  ProtectedPaths() = default;
  ProtectedPaths(const platform::MachineDescription& machine, const std::string& keyScript);

  // Empty when path may be written; otherwise what writing it would do,
  // e.g. "would write over drive C:'s image pc.img".
  std::string Problem(const std::string& path) const;

 private:
  struct Entry {
    std::string what;
    std::string resolved;  // the path it resolves to
    bool folder = false;
    bool known = false;  // it exists: dev and ino hold
    unsigned long long dev = 0, ino = 0;
  };
  void Add(const std::string& path, const std::string& what);
  void AddName(const std::string& resolved, const std::string& what);

  std::vector<Entry> entries_;
};

// The first of --screen and --record that may not be written, as one line
// ("--screen pc.img: would write over drive C:'s image pc.img; ..."), or "".
std::string OutputOptionProblem(const ProtectedPaths& paths, const Options& options);

// The first snap of the script that may not be written, or "".
std::string SnapProblem(const ProtectedPaths& paths, const platform::KeyScript& script,
                        const std::string& snapDir);

}  // namespace kt::app
