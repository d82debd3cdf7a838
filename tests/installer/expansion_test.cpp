// The expansion when an archive cannot do its work: damaged, a full disk
// while expanding, or missing because its copy failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "installer/install_run.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

const std::string kNotSuccessful = " Program installation was ** NOT ** successful ";

// Bytes that do not compress.
std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct ExpansionRun {
  const char* name;
  std::function<void(const DistributionSet& set)> prepare;
  std::vector<std::string> extra;
  int exitStatus;
  std::function<void(InstallPc& pc, const RunResult& result)> check;
};
void PrintTo(const ExpansionRun& run, std::ostream* os) { *os << run.name; }

class Expansion : public ::testing::TestWithParam<ExpansionRun> {};

TEST_P(Expansion, Run) {
  const ExpansionRun& run = GetParam();
  InstallPc pc;
  run.prepare(pc.set());
  // Manuals taken, so that MANUALS.EXE is among the archives left behind.
  RunResult result = pc.Run(KeysToDirectoryWork(false) + KeysFromDisk2("<Enter>"), run.extra);
  ASSERT_EQ(result.exitStatus, run.exitStatus) << result.standardError << result.screenText;
  run.check(pc, result);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Expansion,
    ::testing::Values(
        // Never "SUCCESSFULLY installed" after a failed expansion: the run
        // stops on the archive's own screen and the archives not yet
        // deleted stay.
        ExpansionRun{"DamagedArchiveEndsOnItsScreen",
                     [](const DistributionSet& set) {
                       DamageStoredMember(set.disk1 / "KESTALY1.EXE", Kestaly1Members().at("KTINVOIC.DBF"));
                     },
                     {},
                     1,
                     [](InstallPc& pc, const RunResult& result) {
                       const ScreenFile& end = result.screen;
                       EXPECT_TRUE(CellsAre(end, 10, 9,
                                            "Extracting compressed files from KESTALY1.EXE (PRG & DATA)",
                                            kNormal));
                       EXPECT_NE(end.Text(11, 1, 80).find_first_not_of(' '), std::string::npos);
                       EXPECT_TRUE(CellsAre(end, 23, 18, kNotSuccessful.substr(0, 11), kReverse));
                       EXPECT_FALSE(ScreenHolds(end, "SUCCESSFULLY"));
                       std::vector<std::string> left = FileNames(pc.C() / "KT");
                       EXPECT_NE(std::find(left.begin(), left.end(), "KESTALY1.EXE"), left.end());
                       EXPECT_NE(std::find(left.begin(), left.end(), "MANUALS.EXE"), left.end());
                       EXPECT_EQ(std::find(left.begin(), left.end(), "KESTALY2.EXE"), left.end());
                       EXPECT_EQ(std::find(left.begin(), left.end(), "KESTALY3.EXE"), left.end());
                       EXPECT_NE(std::find(left.begin(), left.end(), "FOXPRO.OVL"), left.end());
                     }},
        ExpansionRun{
            "FullDiskWhileExpandingEndsOnItsScreen",
            [](const DistributionSet& set) {
              MakeSelfExtractingZip(set.disk3 / "KESTALY3.EXE", {{"FOXPRUN.EXE", std::string(400000, 'F')}});
            },
            {"--free", "C=100000"},
            1,
            [](InstallPc& pc, const RunResult& result) {
              EXPECT_TRUE(CellsAre(result.screen, 10, 9,
                                   "Extracting compressed files from KESTALY3.EXE (FOXPRO RUN)", kNormal));
              EXPECT_TRUE(CellsAre(result.screen, 23, 18, kNotSuccessful.substr(0, 11), kReverse));
              EXPECT_FALSE(fs::exists(pc.C() / "KT" / "FOXPRUN.EXE")) << "a partial file was left";
              for (const char* archive : {"KESTALY1.EXE", "KESTALY2.EXE", "KESTALY3.EXE", "MANUALS.EXE"})
                EXPECT_TRUE(fs::exists(pc.C() / "KT" / archive)) << archive;
            }},
        // KESTALY1.EXE does not fit at its copy; at its turn the interpreter
        // finds no such program, and its deletion is the fatal stop.
        ExpansionRun{"ArchiveMissingAfterAFailedCopyIsTheFatalStop",
                     [](const DistributionSet& set) {
                       MakeSelfExtractingZip(set.disk1 / "KESTALY1.EXE", {{"KTINVOIC.DBF", Noise(200000)}});
                     },
                     {"--free", "C=100000"},
                     2,
                     [](InstallPc& pc, const RunResult& result) {
                       EXPECT_TRUE(ScreenHolds(result.screen, "Error 53  at pgm-ctr: 40004 "));
                       // The interpreter's report stays above the stop's line.
                       EXPECT_EQ(result.screen.Text(11, 1, 24), "Bad command or file name");
                       EXPECT_EQ(result.screen.Text(12, 1, 27), "Error 53  at pgm-ctr: 40004");
                       EXPECT_TRUE(result.screen.AttributesAre(12, 1, 27, 0x07));
                       EXPECT_TRUE(fs::exists(pc.C() / "KT" / "FOXPRUN.EXE"))
                           << "the run-time archives expanded";
                       EXPECT_FALSE(fs::exists(pc.C() / "KT" / "KESTALY1.EXE"));
                       EXPECT_TRUE(fs::exists(pc.C() / "KT" / "MANUALS.EXE")) << "no later step ran";
                     }}),
    ByName());

}  // namespace
}  // namespace kt::test
