// Upgrades: entering the earlier version's directory, the probes of its
// run-time file, the deletion lists they select, and what the expansion
// then installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "core/units.h"
#include "installer/fake_pc.h"
#include "installer/install_run.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

using Names = std::set<std::string>;

// FileNames yields a list; as a set it can be compared with an expected set whatever order the
// directory gives, and a failure prints the names on both sides.
Names NamesIn(const fs::path& dir) {
  std::vector<std::string> names = FileNames(dir);
  return Names(names.begin(), names.end());
}

// Names is taken by value, so the caller's set stays unchanged and calls can be nested to build a
// union. Only the keys of members count, and a name that is already there stays single.
Names With(Names names, const Members& members) {
  for (const auto& [name, content] : members) names.insert(name);
  return names;
}

// These names are the base of the expected directory in both successful upgrades below, since they
// are there whichever archives are expanded.
Names ReadFiles() {
  std::vector<std::string> names = ReadFileNames();
  return Names(names.begin(), names.end());
}

struct UpgradeRun {
  const char* name;
  EarlierRuntime runtime;
  // Typed straight after KeysToDirectoryWork(true), so it starts with the first key needed once
  // the directory work is done.
  std::string keysFromDisk2;
  int exitStatus;
  // Called only when the exit status was the expected one, so it can take for granted that the run
  // ended as planned.
  std::function<void(InstallPc& pc, const RunResult& result)> check;
};
// GoogleTest finds this by argument-dependent lookup and prints the run's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const UpgradeRun& run, std::ostream* os) { *os << run.name; }

class Upgrade : public ::testing::TestWithParam<UpgradeRun> {};

TEST_P(Upgrade, Run) {
  const UpgradeRun& run = GetParam();
  InstallPc pc;
  // The earlier version has to be on the disk before the run starts, because the run enters its
  // directory and probes for its run-time file.
  MakeEarlierVersion(pc.C() / "KT", run.runtime);
  RunResult result = pc.Run(KeysToDirectoryWork(true) + run.keysFromDisk2);
  // An assertion rather than an expectation: with another exit status the screen and directory
  // checks would only add misleading failures. The error output and screen text are printed to
  // show where the run went instead.
  ASSERT_EQ(result.exitStatus, run.exitStatus) << result.standardError << result.screenText;
  run.check(pc, result);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Upgrade,
    ::testing::Values(
        // Both lists run; every archive is expanded; the user's data stays.
        UpgradeRun{"WithFoxprun", EarlierRuntime::Foxprun, KeysFromDisk2("n"), 0,
                   [](InstallPc& pc, const RunResult&) {
                     // The union of the read files and all three archives. The comparison below is
                     // for equality, so an old file that the lists should have deleted fails the
                     // test just as a new file that was not installed does.
                     Names expected = With(With(With(ReadFiles(), Kestaly1Members()), Kestaly2Members()),
                                           Kestaly3Members());
                     expected.insert("CUSTOMER.DBF");
                     EXPECT_EQ(NamesIn(pc.C() / "KT"), expected);
                     // Names alone cannot tell the two versions apart, because both have a
                     // FOXPRUN.EXE. The content shows that the one from the third archive is now
                     // in place.
                     EXPECT_EQ(ReadFile(pc.C() / "KT" / "FOXPRUN.EXE"), Kestaly3Members().at("FOXPRUN.EXE"));
                     // The old content proves that the user's file was neither overwritten nor
                     // deleted and made again.
                     EXPECT_EQ(ReadFile(pc.C() / "KT" / "CUSTOMER.DBF"), "old CUSTOMER.DBF");
                   }},
        // Only the second list runs, and the run-time archives are deleted
        // unexpanded.
        UpgradeRun{"WithFoxprortOnly", EarlierRuntime::FoxprortOnly, KeysFromDisk2("n"), 0,
                   [](InstallPc& pc, const RunResult&) {
                     // Members of the second and third archives are left out on purpose. If one of
                     // those archives were expanded, or left behind unexpanded, its extra names
                     // would break the equality, apart from those listed as kept.
                     Names expected = With(ReadFiles(), Kestaly1Members());
                     for (const char* kept : {"FOXPRORT.EXE", "CUSTOMER.DBF", "FOXPRUN.OVL", "KTMAIN.FOX",
                                              "KTPRTCDE.DBF", "KTNAME.TXT", "READ-ME.TXT"})
                       expected.insert(kept);
                     EXPECT_EQ(NamesIn(pc.C() / "KT"), expected);
                   }},
        // Refused over the probe output; nothing is deleted.
        UpgradeRun{
            "WithNeither", EarlierRuntime::None, "<Snap refusal><Enter><Enter>", 1,
            [](InstallPc& pc, const RunResult& result) {
              // The name must match the one in the Snap key of this run. That picture is taken
              // before the two Enter keys, while the refusal is still on the screen.
              ScreenFile refusal = pc.Snap("refusal");
              EXPECT_TRUE(CellsAre(refusal, 12, 11,
                                   "To upgrade from Version 2.x OR Version 3.x you MUST be in the", kNormal));
              EXPECT_TRUE(CellsAre(refusal, 13, 11,
                                   "directory where the ORIGINAL Kestrel Tallybook was installed.", kNormal));
              EXPECT_TRUE(CellsAre(refusal, 15, 11, "Exit install program then restart it with the correct",
                                   kNormal));
              EXPECT_TRUE(CellsAre(refusal, 16, 15, " DRIVE and DIRECTORY:     Press any key... ", kReverse));
              EXPECT_TRUE(RowHolds(refusal, 3, "WARNING"));
              // Unlike the snapshot, result.screen is what the run left at its end, after both
              // Enter keys.
              EXPECT_TRUE(CellsAre(result.screen, 14, 18, " Program installation was ** NOT ** successful ",
                                   kReverse));
              // Only the number of files is compared: with nothing deleted and nothing copied it
              // stays at 13.
              EXPECT_EQ(NamesIn(pc.C() / "KT").size(), 13u);
            }}),
    ByName());

// A file that cannot be deleted stops the clean-up with the fatal stop; what
// was deleted before it stays deleted, and nothing is copied.
TEST(UpgradeCleanUp, ReadOnlyFileIsTheFatalStop) {
  InstallPc pc;
  MakeEarlierVersion(pc.C() / "KT", EarlierRuntime::Foxprun);
  // On a POSIX host, deleting a file depends on the permissions of its directory, not on its own.
  // The expected error therefore relies on the program's side honouring the file's read-only mode.
  fs::permissions(pc.C() / "KT" / "KTNAME.TXT", fs::perms::owner_read | fs::perms::group_read);

  // No keys for the second disk follow, since the run has to end during the clean-up.
  RunResult result = pc.Run(KeysToDirectoryWork(true));

  // Status 2 sets the fatal stop apart from the refusal and the chosen termination, which both end
  // with 1.
  ASSERT_EQ(result.exitStatus, 2) << result.standardError << result.screenText;
  EXPECT_TRUE(ScreenHolds(result.screen, "Error 75  at pgm-ctr: 30016 "));  // first list, entry 6
  // KTNAME.TXT, the file that could not be deleted, is still here, as are the files the list had
  // not reached. No name from the archives has been added.
  EXPECT_EQ(NamesIn(pc.C() / "KT"), (Names{"CUSTOMER.DBF", "FOXUSER.DBF", "FOXUSER.FPT", "KTCKDOOR.BIN",
                                           "KTMAIN.FXP", "KTNAME.TXT", "KTRF.COM", "READ-ME.TXT"}));
}

// The earlier version's directory is not there: the two-choice menu.
struct MissingDirectoryRun {
  const char* name;
  // Typed while the menu is still open, after the keys that it has to ignore.
  std::string choice;
  int exitStatus;
  std::function<void(const RunResult& result)> check;
};
void PrintTo(const MissingDirectoryRun& run, std::ostream* os) { *os << run.name; }

class UpgradeDirectoryMissing : public ::testing::TestWithParam<MissingDirectoryRun> {};

TEST_P(UpgradeDirectoryMissing, Run) {
  const MissingDirectoryRun& run = GetParam();
  InstallPc pc;
  // The parent exists and only its KT is absent, so the menu appears for the last part of the path
  // alone.
  fs::create_directories(pc.C() / "MONEY");
  // The snapshot comes first, so it shows the menu with its answer field untouched. The x, Esc, F1
  // and 3 are no valid choices; each run reaches its expected end only if the menu passes over
  // them and still takes the choice that follows.
  RunResult result = pc.Run(KeysToDirectoryWork(true, "\\MONEY\\KT") + "<Snap menu>x<Esc><F1>3" + run.choice);
  ASSERT_EQ(result.exitStatus, run.exitStatus) << result.standardError << result.screenText;

  ScreenFile menu = pc.Snap("menu");
  EXPECT_TRUE(CellsAre(menu, 14, 9, "Unable to locate directory \\MONEY\\KT on the C: drive.", kNormal));
  EXPECT_TRUE(
      CellsAre(menu, 16, 9, "Do you want to:  1 - Enter a DIFFERENT dir name and/or drive.", kNormal));
  // Compared from column 1 with 25 blanks, so the rest of the row to the left must be empty too.
  // The 2 then stands in column 26, right under the 1 of the row above (9 + 17).
  EXPECT_TRUE(CellsAre(menu, 17, 1, std::string(25, ' ') + "2 - Terminate the install program.", kNormal));
  EXPECT_TRUE(CellsAre(menu, 20, 9, "Enter your choice ( 1 or 2 ) ", kNormal));
  // A blank in reverse video is the empty answer field.
  EXPECT_TRUE(CellsAre(menu, 20, 40, " ", kReverse));
  EXPECT_TRUE(RowHolds(menu, 3, "WARNING"));
  EXPECT_FALSE(fs::exists(pc.C() / "MONEY" / "KT")) << "an upgrade makes no directory";
  run.check(result);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpgradeDirectoryMissing,
    ::testing::Values(
        MissingDirectoryRun{"Choice1AsksForTheDriveAgain", "1", 4,
                            [](const RunResult& result) {
                              // The choice is a bare 1 and the keys end there, so the screen still
                              // holds the drive question, waiting for an answer.
                              EXPECT_TRUE(CellsAre(
                                  result.screen, 11, 10,
                                  "Which DRIVE contains the earlier VERSION of KT (C, D, E, F, G)", kNormal));
                            }},
        MissingDirectoryRun{"Choice2Terminates", "2<Enter>", 1,
                            [](const RunResult& result) {
                              EXPECT_TRUE(CellsAre(result.screen, 18, 18,
                                                   " Program installation was ** NOT ** successful ",
                                                   kReverse));
                            }}),
    ByName());

// The probes of the earlier version's run-time file, on a DOS that answers
// each probe with a given code: which probes run, the two flags, and where
// the run goes.
class ProbingDos : public FakeDos {
 public:
  int foxprunCode = 0;
  int foxprortCode = 0;
  std::vector<std::string> probes;

  // Each pattern is recorded before it is answered, so the test sees both the number of probes and
  // their order. Every pattern other than FOXPRUN.EXE gets the second code; a wrong name shows up
  // only in the recorded list.
  int ListingProbe(std::string_view pattern) override {
    probes.emplace_back(pattern);
    return pattern == "FOXPRUN.EXE" ? foxprunCode : foxprortCode;
  }
};

TEST(UpgradeProbes, EachOutcomeSetsTheFlagsAndGoesOnOrRefuses) {
  struct Case {
    int foxprunCode;
    int foxprortCode;
    std::vector<std::string> probes;
    const char* foxprunFlag;
    const char* foxprortFlag;
    // In each row this agrees with foxprortFlag being "F". The first probe's flag does not decide
    // it: 72/0 leaves foxprunFlag at "T" and is refused all the same.
    bool refused;
  };
  const std::vector<std::string> both = {"FOXPRUN.EXE", "FOXPRORT.EXE"};
  // Code 0 on the first probe settles both flags without a second one. Code 53 on the first leads
  // to the second, whose code decides: 53/0 goes on, 53/53 and 53/72 are refused.
  const Case cases[] = {
      {0, 0, {"FOXPRUN.EXE"}, "T", "T", false},
      {53, 0, both, "F", "T", false},
      {53, 53, both, "F", "F", true},
      {53, 72, both, "F", "F", true},
      // Any other failure counts as no earlier version, without a second probe.
      {72, 0, {"FOXPRUN.EXE"}, "T", "F", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foxprunCode << "/" << c.foxprortCode);
    // Console, DOS and installer are made anew for each case, so no flag or recorded probe carries
    // over.
    FakeConsole console;
    ProbingDos dos;
    dos.foxprunCode = c.foxprunCode;
    dos.foxprortCode = c.foxprortCode;
    core::Installer in(console, dos);
    // Set by hand, as the stage is called directly and no earlier stage has run to set it.
    in.state.upgradeFlag = "T";
    core::Stage next = core::Stage::End;
    // A stage can name its successor by returning it or by throwing a StageJump. Both ways end up
    // in next, so the check below does not depend on which one the stage uses.
    try {
      next = core::Stage210UpgradeProbes(in);
    } catch (const core::StageJump& jump) {
      next = jump.to;
    }
    EXPECT_EQ(dos.probes, c.probes);
    EXPECT_EQ(in.state.foxprunFlag, c.foxprunFlag);
    EXPECT_EQ(in.state.foxprortFlag, c.foxprortFlag);
    EXPECT_EQ(next, c.refused ? core::Stage::Stage5000FailureEnding : core::Stage::Stage300CleanUp);
  }
}

}  // namespace
}  // namespace kt::test
