// Where the whole installation stands, for the status line: the file being
// copied or the member being expanded, and during the expansions which
// archive of how many, the bytes of all of them done and, on long work, a
// rough time left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/work_record.h"
#include "platform/progress.h"

namespace kt::app {

// What the status line shows of it, e.g. "archive 2 of 4, all 1.5 of 3.4
// MB, about 20 s left; FOXPRO.OVL 30%"; a copy as "KESTALY2.EXE
// 120000/400000 bytes 30%". Pure.
struct ProgressView {
  platform::Progress now;
  int archive = 0;  // 1-based among archives, 0 when copying
  int archives = 0;
  std::uint64_t allDone = 0;  // archive bytes read, of all the archives
  std::uint64_t allTotal = 0;
  double secondsLeft = -1;  // below 0: not told
};
std::string ProgressLine(const ProgressView& view);

class InstallProgress {
 public:
  // seconds: a steady clock, for the time left.
  InstallProgress(const platform::WorkRecord& work, std::function<double()> seconds);
  // The status line's text for this event; empty when it is over.
  std::string Update(const platform::Progress& progress);

 private:
  struct Archive {
    std::string name;
    std::uint64_t bytes = 0;
  };
  // The archives copied whole and not yet deleted, with those expanded so far.
  void CountArchives();

  const platform::WorkRecord& work_;
  std::function<double()> seconds_;
  std::vector<Archive> expanded_;  // in the order their expansions began
  std::vector<Archive> waiting_;
  double started_ = -1;
};

}  // namespace kt::app
