// Host write faults at every point of a whole installation into a folder:
// a transient EIO once, or ENOSPC from then on. The installer's steps read
// no copy's outcome, so a lost read file may reach the success screen; the
// run must then name every missing file and end with a status of its own,
// and no run that lost anything says "Installed".
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <thread>

#include "faults/fault_pc.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

struct FaultRun {
  long at = 0;
  bool fired = false;
  int exitStatus = -1;
  std::string output;
  std::string errors;
  Tree c;
};

FaultRun RunWithFault(int error, bool sticky, long at) {
  FaultPc pc;
  fs::path fired = pc.work() / "fired";
  pc.AddEnvironment("LD_PRELOAD=" KT_WRITE_FAULTS_LIBRARY);
  pc.AddEnvironment("ASAN_OPTIONS=verify_asan_link_order=0");
  pc.AddEnvironment("KT_FAULT_UNDER=" + fs::canonical(pc.C()).string());
  pc.AddEnvironment("KT_FAULT_AT=" + std::to_string(at));
  pc.AddEnvironment("KT_FAULT_ERRNO=" + std::to_string(error));
  pc.AddEnvironment("KT_FAULT_FIRED=" + fired.string());
  if (sticky) pc.AddEnvironment("KT_FAULT_STICKY=1");
  FaultRun run;
  run.at = at;
  run.exitStatus = pc.Run(FullInstallKeys());
  run.fired = fs::exists(fired);
  run.output = pc.Output();
  run.errors = pc.Errors();
  run.c = TreeOf(pc.C());
  return run;
}

struct FaultKind {
  const char* name;
  int error;
  bool sticky;
};
void PrintTo(const FaultKind& kind, std::ostream* os) { *os << kind.name; }

class WriteFaults : public testing::TestWithParam<FaultKind> {};

TEST_P(WriteFaults, NoRunThatLostAFileSaysInstalled) {
  FaultPc reference;
  ASSERT_EQ(reference.Run(FullInstallKeys()), 0) << reference.Errors();
  const Tree full = TreeOf(reference.C());

  // Every write of the installation in turn, until one run finishes
  // before its fault strikes.
  std::vector<FaultRun> runs;
  const long batch = std::max(2u, std::thread::hardware_concurrency());
  bool pastTheEnd = false;
  for (long start = 1; !pastTheEnd && start < 2000; start += batch) {
    std::vector<std::future<FaultRun>> running;
    for (long at = start; at < start + batch; ++at)
      running.push_back(
          std::async(std::launch::async, RunWithFault, GetParam().error, GetParam().sticky, at));
    for (auto& run : running) {
      runs.push_back(run.get());
      pastTheEnd = pastTheEnd || !runs.back().fired;
    }
  }
  ASSERT_TRUE(pastTheEnd);

  std::map<int, int> endings;
  for (const FaultRun& run : runs) {
    if (!run.fired) continue;
    SCOPED_TRACE("write " + std::to_string(run.at) + " failed: status " + std::to_string(run.exitStatus) +
                 ", " + run.output);
    ++endings[run.exitStatus];
    EXPECT_TRUE(run.exitStatus >= 0 && run.exitStatus <= 5) << run.errors;
    if (run.exitStatus == 0) {
      EXPECT_EQ(run.c, full) << "the success screen over an incomplete installation";
    } else {
      EXPECT_EQ(run.output.find("Installed"), std::string::npos);
    }
    if (run.exitStatus == 5) {
      EXPECT_TRUE(run.output.starts_with("Not complete: C:\\KT is "));
      for (const auto& [name, content] : full) {
        auto now = run.c.find(name);
        if (now != run.c.end() && now->second == content) continue;
        EXPECT_NE(run.output.find(name.substr(name.rfind('/') + 1)), std::string::npos)
            << name << " is not named";
      }
    }
  }
  std::string summary;
  for (const auto& [status, count] : endings)
    summary += " " + std::to_string(count) + "x" + std::to_string(status);
  RecordProperty("endings", summary);
  std::cout << GetParam().name << ", each of "
            << runs.size() -
                   std::count_if(runs.begin(), runs.end(), [](const FaultRun& r) { return !r.fired; })
            << " writes failed in turn:" << summary << "\n";
  if (!GetParam().sticky) {
    EXPECT_GT(endings[5], 0) << "no fault lost a read file alone:" << summary;
  }
}

INSTANTIATE_TEST_SUITE_P(HostErrors, WriteFaults,
                         testing::Values(FaultKind{"TransientEio", EIO, false},
                                         FaultKind{"DiskStaysFull", ENOSPC, true}),
                         [](const testing::TestParamInfo<FaultKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace kt::test
