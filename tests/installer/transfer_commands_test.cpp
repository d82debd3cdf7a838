// The DOS calls of Stages 300 to 400, in order, with every command line and
// pattern as the installer builds them: deletions, copies, probes, runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/units.h"
#include "installer/fake_pc.h"

namespace kt::test {
namespace {

using core::Stage;

class EnterConsole : public FakeConsole {
 public:
  // Every poll returns Enter, so each prompt gets its default at once and no key script is needed.
  // For the manuals question that means they are taken.
  std::string PollKey() override { return "\r"; }
};

// Records every call; every call succeeds.
class RecordingDos : public platform::Dos {
 public:
  // One entry for each call, in the order made: a short prefix for the kind of call, then its text
  // unchanged.
  std::vector<std::string> calls;

  int MakeDirectory(std::string_view path) override { return Record("MD ", path); }
  int ChangeDirectory(std::string_view path) override { return Record("CD ", path); }
  int DeleteMatching(std::string_view pattern) override { return Record("DEL ", pattern); }
  int FindFile(std::string_view path) override { return Record("FIND ", path); }
  int ListingProbe(std::string_view pattern) override { return Record("DIR ", pattern); }
  platform::CommandResult RunCommand(std::string_view line) override {
    Record("RUN ", line);
    // An empty result stands for a command that worked, as 0 does for the other calls.
    return {};
  }

 private:
  int Record(const char* what, std::string_view text) {
    calls.push_back(what + std::string(text));
    // The 0 goes back to the installer as the result of the call, so these runs follow the path
    // without DOS errors.
    return 0;
  }
};

// Stands in for the installer's main loop: each stage function returns the stage to go to next,
// and the loop calls it. The state is taken by value, so every run starts from its own copy.
std::vector<std::string> RunFromStage300(core::InstallState state) {
  EnterConsole console;
  RecordingDos dos;
  core::Installer in(console, dos);
  in.state = state;
  Stage stage = Stage::Stage300CleanUp;
  // The success stage ends the loop without being run, so its calls would not be in the list.
  while (stage != Stage::Stage3000Success) {
    switch (stage) {
      case Stage::Stage300CleanUp: stage = core::Stage300CleanUp(in); break;
      case Stage::Stage300Transfer: stage = core::Stage300Transfer(in); break;
      case Stage::Stage350Disk2: stage = core::Stage350Disk2(in); break;
      case Stage::Stage360Disk3: stage = core::Stage360Disk3(in); break;
      case Stage::Stage370Manuals: stage = core::Stage370Manuals(in); break;
      case Stage::Stage400Expansion: stage = core::Stage400Expansion(in); break;
      // A stage outside the transfer fails the test by name. Returning the calls made so far ends
      // the loop and still lets the caller compare them.
      default: ADD_FAILURE() << "went to " << core::StageName(stage); return dos.calls;
    }
  }
  return dos.calls;
}

core::InstallState Selections(const char* upgrade, const char* foxprun) {
  core::InstallState s;
  s.fgColor = 7;
  s.bgColor = 1;
  s.upgradeFlag = upgrade;
  s.foxprunFlag = foxprun;
  s.foxprortFlag = "T";
  // Drive and directory are kept apart here and joined by the installer: "C:" and "\\MONEY\\KT"
  // give the target C:\\MONEY\\KT of every copy.
  s.sourceDrive = "A:";
  s.targetDrive = "C:";
  s.installDir = "\\MONEY\\KT";
  return s;
}

// The lists are compared element by element, so the order of the entries matters as much as their
// text.
const std::vector<std::string> kFoxprunDeletions = {"DEL FOXPRUN.*", "DEL KT*.FOX", "DEL KTPRTCDE.DBF",
                                                    "DEL CONFIG.FX", "DEL KT.BAT",  "DEL KTNAME.TXT",
                                                    "DEL KT*.COM",   "DEL READ-*.*"};
const std::vector<std::string> kFoxprortDeletions = {"DEL KT*.FXP",  "DEL KT.BAT",      "DEL KTCKDOOR.BIN",
                                                     "DEL KTRF.COM", "DEL FOXUSER.DBF", "DEL FOXUSER.FPT"};
// The read files and KESTALY1.EXE are copied without a probe. From KESTALY2.EXE on, each archive
// is first looked for with a DIR call, because its disk may not be in the drive yet.
const std::vector<std::string> kCopies = {"RUN COPY A:KT-FILES.DOC C:\\MONEY\\KT",
                                          "RUN COPY A:KT-FEATU.DOC C:\\MONEY\\KT",
                                          "RUN COPY A:KT-READ.ME C:\\MONEY\\KT",
                                          "RUN COPY A:KT-INVOI C:\\MONEY\\KT",
                                          "RUN COPY A:KT-LICEN.DOC C:\\MONEY\\KT",
                                          "RUN COPY A:KESTALY1.EXE C:\\MONEY\\KT",
                                          "DIR A:KESTALY2.EXE",
                                          "RUN COPY A:KESTALY2.EXE C:\\MONEY\\KT",
                                          "DIR A:KESTALY3.EXE",
                                          "RUN COPY A:KESTALY3.EXE C:\\MONEY\\KT",
                                          "DIR A:MANUALS.EXE",
                                          "RUN COPY A:MANUALS.EXE C:\\MONEY\\KT"};
// Kept apart from kRest because an upgrade without the FOXPRUN flag leaves out these two runs.
// KESTALY3 is expanded before KESTALY2.
const std::vector<std::string> kRunTimeExpansion = {"RUN KESTALY3", "RUN KESTALY2"};
// The deletions of KESTALY2.EXE and KESTALY3.EXE belong here and not with the runs above, since
// both archives are copied, and must be removed, even when they are not expanded.
const std::vector<std::string> kRest = {"DEL KESTALY2.EXE", "DEL KESTALY3.EXE", "RUN KESTALY1",
                                        "DEL KESTALY1.EXE", "RUN MANUALS",      "DEL MANUALS.EXE"};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(TransferCommands, NewInstallationDeletesNothingAndExpandsEverything) {
  // With the upgrade flag "F" the list has to begin with the first copy; a single DEL before it
  // would fail the comparison.
  EXPECT_EQ(RunFromStage300(Selections("F", "")), Joined({kCopies, kRunTimeExpansion, kRest}));
}

TEST(TransferCommands, UpgradeWithFoxprunRunsBothListsInOrder) {
  // With both flags set, the FOXPRUN deletions come first. KT.BAT is in both lists and is
  // therefore expected twice.
  EXPECT_EQ(RunFromStage300(Selections("T", "T")),
            Joined({kFoxprunDeletions, kFoxprortDeletions, kCopies, kRunTimeExpansion, kRest}));
}

TEST(TransferCommands, UpgradeWithFoxprortOnlySkipsTheRunTimeArchives) {
  // With the FOXPRUN flag "F", its deletions and the two run-time expansions drop out together,
  // while the copies stay the same as in a new installation.
  EXPECT_EQ(RunFromStage300(Selections("T", "F")), Joined({kFoxprortDeletions, kCopies, kRest}));
}

}  // namespace
}  // namespace kt::test
