// A hard-disk image in the hands of other tools between runs: a journal an
// interrupted run left is rolled back only over the bytes it knows, found
// by whatever name reached the image, and an image that changed since is
// refused with the image and the journal left as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

bool NonEmpty(const fs::path& file) {
  std::error_code error;
  return fs::file_size(file, error) > 0 && !error;
}

// A journal that holds a step: its first header is written (the step's
// records go before it), so the step may be in place.
bool HoldsAStep(const fs::path& journal) {
  return NonEmpty(journal) && ReadFile(journal).rfind("KTJOURN", 0) == 0;
}

class ImageIntegrity : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "needs the packages: " << missing;
    WriteFile(dir_ / "install.keys", kWholeInstallation);
    WriteFile(dir_ / "nothing.keys", "");
    fs::create_directories(dir_ / "disk");
    image_ = MakeHardDiskImage(dir_ / "disk/pc.img", 32);
  }

  std::vector<std::string> Arguments(const std::string& hardDisk) {
    return {"--floppy", "A=" + JoinCommas(DemoDisks()), "--hdd", "C=" + hardDisk};
  }

  // Runs an installation through name (from workDir) and kills it while a
  // step is in its journal, at the fill-th step or a later one; true when
  // a journal holding a step was left beside the image (or beside the
  // name, which is where it must not be).
  bool KillMidStep(const std::string& name, const fs::path& workDir, int fill = 5) {
    const fs::path journals[] = {image_.file.string() + "-journal", (workDir / name).string() + "-journal"};
    for (int attempt = 0; attempt < 8; ++attempt, ++fill) {
      pid_t child = StartKtInstall(Arguments(name), dir_ / "install.keys", workDir);
      int fills = 0;
      bool was = false;
      for (;;) {
        bool now = NonEmpty(journals[0]) || NonEmpty(journals[1]);
        if (now && !was && ++fills == fill) {
          kill(child, SIGKILL);
          break;
        }
        was = now;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
          child = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      if (child) WaitForExit(child);
      if (HoldsAStep(journals[0]) || HoldsAStep(journals[1])) return true;
      fs::remove(journals[0]);
      fs::remove(journals[1]);
      fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
    }
    return false;
  }

  void KeepBlank() {
    blank_ = dir_ / "blank.img";
    fs::copy_file(image_.file, blank_);
  }

  TempDir dir_;
  FatImage image_;
  fs::path blank_;
};

// Four ways the image changes while the journal waits: the journal is
// kept, nothing is written, and the run says what to do.
TEST_F(ImageIntegrity, AnImageChangedAfterAnInterruptedRunIsRefusedAsItIs) {
  // The user's other image of the same size, with files of its own.
  FatImage other = MakeHardDiskImage(dir_ / "other.img", 32);
  fs::create_directories(dir_ / "books");
  WriteFile(dir_ / "books/PAYROLL.DBF", std::string(30000, 'P'));
  WriteFile(dir_ / "books/CLIENTS.DBF", std::string(20000, 'C'));
  CopyIn(other, dir_ / "books");
  WriteFile(dir_ / "NOTES.TXT", std::string(10000, 'N'));
  const struct {
    const char* how;
    std::string change;  // run in the image's folder
    const char* words;
  } kChanges[] = {
      {"a backup copied over it", "cp ../other.img pc.img", "changed after an interrupted run"},
      {"another image moved into its name", "cp ../other.img moved.img && mv moved.img pc.img",
       "another file"},
      {"files written into it by mcopy",
       "mcopy " + image_.MtoolsTarget() + " ../NOTES.TXT ::/KT/NOTES.TXT && mcopy " + image_.MtoolsTarget() +
           " ../NOTES.TXT ::/NOTES.TXT",
       "changed after an interrupted run"},
      {"grown by a tool", "truncate -s +1M pc.img", "changed after an interrupted run"},
  };
  KeepBlank();
  const fs::path journal = image_.file.string() + "-journal";
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.how);
    fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
    fs::remove(journal);
    ASSERT_TRUE(KillMidStep(image_.file.string(), dir_.path())) << "no run was cut short mid-step";
    ShellResult changed = RunShell("cd " + Quote((dir_ / "disk").string()) + " && " + change.change);
    ASSERT_EQ(changed.status, 0) << changed.output;
    const std::string before = ReadFile(image_.file);
    const std::string journalBefore = ReadFile(journal);
    const std::string fsckBefore = FsckProblems(image_);

    RunResult run = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(change.words), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(image_.file.string()), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(journal.string()), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("fsck.fat"), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(image_.file) == before) << "the refused run changed the image";
    EXPECT_TRUE(ReadFile(journal) == journalBefore) << "the journal was not kept as it was";
    EXPECT_EQ(FsckProblems(image_), fsckBefore);
  }
}

// Killed through a symlink or a relative name, the step is found by the
// real name; a file of several names is refused, as its journal could lie
// beside any of them.
TEST_F(ImageIntegrity, AStepCutShortThroughAnyNameIsRolledBackByTheRealOne) {
  KeepBlank();
  fs::create_symlink("disk/pc.img", dir_ / "link.img");
  const fs::path journal = image_.file.string() + "-journal";
  const struct {
    const char* how;
    std::string name;
    fs::path workDir;
  } kNames[] = {
      {"a symlink", "link.img", dir_.path()},
      {"a relative name", "pc.img", dir_ / "disk"},
  };
  for (const auto& name : kNames) {
    SCOPED_TRACE(name.how);
    fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(KillMidStep(name.name, name.workDir)) << "no run was cut short mid-step";
    EXPECT_TRUE(NonEmpty(journal)) << "the journal is not beside the image itself";
    EXPECT_FALSE(fs::exists(dir_ / "link.img-journal"));
    EXPECT_EQ(
        WaitForExit(StartKtInstall(Arguments(image_.file.string()), dir_ / "nothing.keys", dir_.path())), 4);
    EXPECT_FALSE(fs::exists(journal)) << "the step was not rolled back";
    EXPECT_EQ(FsckProblems(image_), "");
  }

  fs::create_hard_link(image_.file, dir_ / "hard.img");
  const std::string before = ReadFile(image_.file);
  RunResult run = RunKtInstall(Arguments((dir_ / "hard.img").string()), kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 64) << run.standardError;
  EXPECT_NE(run.standardError.find("hard links"), std::string::npos) << run.standardError;
  EXPECT_TRUE(ReadFile(image_.file) == before);
}

}  // namespace
}  // namespace kt::test
