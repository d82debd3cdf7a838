// A full disk at every point of a whole installation: each run either shows
// the success screen with every file whole, or stops leaving on C: only
// files that are whole copies of what a full run leaves there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <set>
#include <thread>

#include "faults/fault_pc.h"

namespace kt::test {
namespace {

struct SweepPoint {
  std::uint64_t freeBytes = 0;
  int exitStatus = -1;
  Tree c;
  std::string errors;
  std::string output;  // the closing line
  bool distributionUnchanged = false;
  Tree archives;  // this PC's archives as they may stand in C:\KT
};

// A run that stops may leave an archive it copied but had no room to use.
Tree ArchivesInKt(const FaultPc& pc) {
  Tree archives;
  for (const auto& [name, content] : pc.distribution())
    if (name.ends_with(".EXE")) archives["KT/" + name.substr(name.rfind('/') + 1)] = content;
  return archives;
}

SweepPoint RunWithFree(std::uint64_t freeBytes) {
  FaultPc pc;
  SweepPoint point;
  point.freeBytes = freeBytes;
  point.exitStatus = pc.Run(FullInstallKeys(), {"--free", "C=" + std::to_string(freeBytes)});
  point.c = TreeOf(pc.C());
  point.errors = pc.Errors();
  point.output = pc.Output();
  point.distributionUnchanged = OnlyCWasWritten(pc);
  point.archives = ArchivesInKt(pc);
  return point;
}

TEST(DiskFull, EveryPointEndsWholeOrWithOnlyWholeFiles) {
  FaultPc reference;
  ASSERT_EQ(reference.Run(FullInstallKeys()), 0) << reference.Errors();
  const Tree full = TreeOf(reference.C());
  Tree allowed = full;
  allowed.merge(ArchivesInKt(reference));

  // From nothing to more than C: ever holds (the installed files and the
  // archives beside them), in steps shorter than the smallest file, so that
  // every copy and every member is cut short at some point.
  std::uint64_t peak = 0;
  std::uint64_t smallest = UINT64_MAX;
  for (const auto& [name, content] : allowed) {
    if (content == "<dir>") continue;
    peak += content.size();
    smallest = std::min<std::uint64_t>(smallest, content.size());
  }
  ASSERT_GT(smallest, 1u);
  std::vector<std::uint64_t> points;
  for (std::uint64_t free = 0; free <= peak + smallest; free += smallest - 1) points.push_back(free);

  std::vector<SweepPoint> results;
  const std::size_t batch = std::max(2u, std::thread::hardware_concurrency());
  for (std::size_t start = 0; start < points.size(); start += batch) {
    std::vector<std::future<SweepPoint>> running;
    for (std::size_t k = start; k < std::min(points.size(), start + batch); ++k)
      running.push_back(std::async(std::launch::async, RunWithFree, points[k]));
    for (auto& run : running) results.push_back(run.get());
  }

  std::set<int> endings;
  for (const SweepPoint& point : results) {
    SCOPED_TRACE("--free C=" + std::to_string(point.freeBytes));
    endings.insert(point.exitStatus);
    EXPECT_TRUE(point.exitStatus >= 0 && point.exitStatus <= 5) << point.exitStatus << point.errors;
    EXPECT_TRUE(point.distributionUnchanged);
    if (point.exitStatus == 0) {
      EXPECT_EQ(point.c, full) << "the success screen over an incomplete installation";
    }
    // The success screen over a lost file names every file that is missing.
    if (point.exitStatus == 5) {
      for (const auto& [name, content] : full) {
        if (point.c.contains(name)) continue;
        EXPECT_NE(point.output.find(name.substr(name.rfind('/') + 1)), std::string::npos)
            << name << " missing, unnamed: " << point.output;
      }
    }
    if (point.exitStatus != 0) {
      EXPECT_EQ(point.output.find("Installed"), std::string::npos) << point.output;
    }
    Tree whole = full;
    whole.merge(Tree(point.archives));
    for (const auto& [name, content] : point.c) {
      auto counterpart = whole.find(name);
      if (counterpart == whole.end()) {
        ADD_FAILURE() << "a file no full run leaves: " << name;
      } else if (counterpart->second != content) {
        ADD_FAILURE() << "a half-written file under its final name: " << name << " (" << content.size()
                      << " of " << counterpart->second.size() << " bytes)";
      }
    }
  }
  EXPECT_EQ(results.back().exitStatus, 0) << "the most the installation needs was not enough";
  EXPECT_GT(endings.size(), 1u) << "the sweep never hit a full disk";
}

}  // namespace
}  // namespace kt::test
