// The host line of each way a whole run ends, as a user reads it after the
// real binary's run: what the run did, what it left, and what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/fixture_distribution.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

constexpr char kUpToDirectory[] = "<Enter><Enter><Enter><Enter>C<Enter><Enter>";

std::uintmax_t SizeOfFiles(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir)) total += entry.file_size();
  return total;
}

struct EndingRun {
  const char* name;
  const char* keys;  // after the directory's confirmation, unless it begins with <Esc>
  int exitStatus;
  std::vector<const char*> said;   // each in the closing line
  bool roomForCopiesOnly = false;  // C: has room for the copies, not the run-time's expansion
};

void PrintTo(const EndingRun& c, std::ostream* os) { *os << c.name; }

class EndingLines : public testing::TestWithParam<EndingRun> {};

TEST_P(EndingLines, SayWhatTheRunDidAndWhatIsLeft) {
  const EndingRun& c = GetParam();
  TempDir dir;
  DistributionSet set = MakeDistributionSet(dir / "set");
  fs::create_directories(dir / "C");
  std::vector<std::string> arguments{"--floppy", "A=" + set.FloppyList(), "--hdd",
                                     "C=" + (dir / "C").string()};
  if (c.roomForCopiesOnly) {
    // A member that expands to far more than its archive takes.
    Members runTime = Kestaly3Members();
    runTime["BIG.DAT"] = std::string(200000, 'K');
    MakeSelfExtractingZip(set.disk3 / "KESTALY3.EXE", runTime);
    std::uintmax_t copies = SizeOfFiles(set.disk1) + SizeOfFiles(set.disk2) + SizeOfFiles(set.disk3);
    arguments.insert(arguments.end(), {"--free", "C=" + std::to_string(copies + 64)});
  }
  std::string keys = std::string(c.keys).starts_with("<Esc>") ? c.keys : kUpToDirectory + std::string(c.keys);
  RunResult run = RunKtInstall(arguments, keys, dir.path());
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardOutput << run.standardError << run.screenText;
  // One line, and never "Installed" for a run that did not install.
  ASSERT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 1) << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find("Installed"), std::string::npos) << run.standardOutput;
  for (const char* text : c.said)
    EXPECT_NE(run.standardOutput.find(text), std::string::npos) << text << "\n" << run.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnding, EndingLines,
    testing::Values(
        EndingRun{"esc_at_the_first_question", "<Esc><Enter>", 1, {"Not installed: nothing was copied"}},
        EndingRun{"break_at_the_disk_2_prompt",
                  "<CtrlBreak><Enter>",
                  3,
                  {"Broken off by Ctrl-Break: C:\\KT (", "/C/KT) holds KT-",
                   "and 2 more files, and KESTALY1.EXE not expanded",
                   "run again into C:\\KT to finish (choose 2 when it is found)"}},
        EndingRun{"keys_used_up_at_the_disk_3_prompt",
                  "<Disk A:2><Enter>",
                  4,
                  {"Key script used up at \"PUT DISTRIBUTION DISK # 3 IN DRIVE A: Press any key when ready\"",
                   "--screen FILE", "KESTALY1.EXE, KESTALY2.EXE not expanded"}},
        EndingRun{"keys_used_up_at_the_end_screen",
                  "<Disk A:2><Enter><Disk A:3><Enter><Enter>",
                  4,
                  {"Key script used up at \"Press any key to EXIT !!\"",
                   "the installation is complete: C:\\KT is "}},
        EndingRun{"disk_full_in_the_first_expansion",
                  "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>",
                  1,
                  {"Not installed: C:\\KT", "KESTALY1.EXE, KESTALY2.EXE, MANUALS.EXE not expanded",
                   "KESTALY3.EXE not expanded whole (Disk full)"},
                  true}),
    [](const testing::TestParamInfo<EndingRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace kt::test
