// A hard-disk image in the hands of other tools between runs: a journal an
// interrupted run left is rolled back only over the bytes it knows, found
// by whatever name reached the image, and an image that changed since is
// refused with the image and the journal left as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

// The text of message between before and after ("" when it has none): a
// command the message gives.
std::string Between(const std::string& message, const std::string& before, const std::string& after) {
  const std::size_t from = message.find(before);
  const std::size_t to = from == std::string::npos ? from : message.find(after, from + before.size());
  return to == std::string::npos ? "" : message.substr(from + before.size(), to - from - before.size());
}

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

  // Runs an installation through name (from workDir) and kills it in the
  // middle of its step-th step: held (tests/preload/pause_sync.cpp) in the
  // sync of what the step wrote in place, after its journal was synced and
  // before it is emptied. True when a journal holding a step was left
  // beside the image (or beside the name, which is where it must not be).
  // Holding the run there, not racing it, finds the step however fast or
  // slow the machine is.
  bool KillMidStep(const std::string& name, const fs::path& workDir, int step = 5) {
    const fs::path journals[] = {image_.file.string() + "-journal", (workDir / name).string() + "-journal"};
    const fs::path hand = dir_ / "hand";
    fs::remove_all(hand);
    fs::create_directories(hand);
    // Each step syncs the image three times: its fresh data, what it wrote
    // in place, and once more after its journal was emptied; two syncs of
    // the image come before the first step.
    const std::string inPlaceSync = std::to_string(3 * step + 2);
    pid_t child = StartKtInstall(Arguments(name), dir_ / "install.keys", workDir,
                                 {{"LD_PRELOAD", KT_PAUSE_SYNC_LIBRARY},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                  {"KT_PAUSE_FILE", fs::canonical(image_.file).string()},
                                  {"KT_PAUSE_AT", inPlaceSync},
                                  {"KT_PAUSE_DIR", hand.string()}});
    for (int wait = 0; wait < 60000 && !fs::exists(hand / "paused"); ++wait) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) return false;  // ended before that step
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    WaitForExit(child);
    return HoldsAStep(journals[0]) || HoldsAStep(journals[1]);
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
    // The check it names runs as written, on a copy of the partition, and
    // finds what fsck.fat finds; the image stays as it is.
    const std::string check = Between(run.standardError, "Check the image (", "), then remove");
    EXPECT_NE(check.find("dd if="), std::string::npos) << run.standardError;
    ShellResult checked = RunShell(check);
    EXPECT_EQ(checked.status, fsckBefore.empty() ? 0 : 1) << check << "\n" << checked.output;
    fs::remove(image_.file.string() + ".p1");
    EXPECT_TRUE(ReadFile(image_.file) == before) << "the refused run changed the image";
    EXPECT_TRUE(ReadFile(journal) == journalBefore) << "the journal was not kept as it was";
    EXPECT_EQ(FsckProblems(image_), fsckBefore);
  }
}

// The maker's --force replaces the image and the journal of the one it
// replaces: the new image starts clean.
TEST_F(ImageIntegrity, AnImageRemadeAfterAnInterruptedRunStartsClean) {
  KeepBlank();
  const fs::path journal = image_.file.string() + "-journal";
  ASSERT_TRUE(KillMidStep(image_.file.string(), dir_.path())) << "no run was cut short mid-step";
  ShellResult remade =
      RunShell(Quote(KT_MAKE_HDD_IMAGE_BINARY) + " " + Quote(image_.file.string()) + " 32 --force");
  ASSERT_EQ(remade.status, 0) << remade.output;
  EXPECT_FALSE(fs::exists(journal));
  RunResult run = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(FsckProblems(image_), "");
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

// Whether the process has the file open, as /proc shows it.
bool HasOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  const fs::path target = fs::canonical(file);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (fs::read_symlink(fd.path(), error) == target) return true;
  return false;
}

// A child that opens the file with flags and waits to be killed.
pid_t HoldOpen(const fs::path& file, int flags) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    char ok = open(file.c_str(), flags) >= 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 'n';
  EXPECT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  close(ready[0]);
  return child;
}

// DOSBox with the image mounted as C:, headless, until killed.
pid_t StartDosbox(const fs::path& image, const fs::path& dir) {
  WriteFile(dir / "dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nimgmount c \"" +
                                     image.string() + "\" -t hdd -fs fat\n");
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("HOME", dir.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execlp("dosbox", "dosbox", "-conf", (dir / "dosbox.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Another program writing the image without a lock is seen by its open
// files and named; one that only reads it is no reason to refuse.
TEST_F(ImageIntegrity, AnImageAnotherProgramHasOpenForWritingIsRefused) {
  struct Holder {
    const char* how;
    std::function<pid_t()> start;
    const char* program;  // null: not refused
  };
  std::vector<Holder> holders = {
      {"a process with it open read-write", [&] { return HoldOpen(image_.file, O_RDWR); }, "app_tests"},
      {"a process with it open write-only", [&] { return HoldOpen(image_.file, O_WRONLY); }, "app_tests"},
      {"a process reading it", [&] { return HoldOpen(image_.file, O_RDONLY); }, nullptr},
  };
  if (HaveProgram("dosbox"))
    holders.push_back(
        {"DOSBox with it mounted", [&] { return StartDosbox(image_.file, dir_.path()); }, "dosbox"});
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.how);
    fs::remove_all(dir_ / "kt");
    const pid_t pid = holder.start();
    for (int wait = 0; wait < 3000 && !HasOpen(pid, image_.file); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(HasOpen(pid, image_.file)) << "the holder never opened the image";
    const std::string before = ReadFile(image_.file);
    const std::string fsckBefore = FsckProblems(image_);
    RunResult run = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
    if (holder.program) {
      EXPECT_EQ(run.exitStatus, 64) << run.standardError;
      const std::string named =
          image_.file.string() + " is open in " + holder.program + " (pid " + std::to_string(pid) + ")";
      EXPECT_NE(run.standardError.find(named), std::string::npos) << run.standardError;
      // DOSBox lets go of an image only when its drive is unmounted.
      if (std::string(holder.program) == "dosbox") {
        EXPECT_NE(run.standardError.find("imgmount -u c"), std::string::npos) << run.standardError;
      }
      EXPECT_TRUE(ReadFile(image_.file) == before) << "the refused run changed the image";
      EXPECT_EQ(FsckProblems(image_), fsckBefore);
      EXPECT_FALSE(fs::exists(image_.file.string() + "-journal"));
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(FsckProblems(image_), "");
    }
    kill(pid, SIGKILL);
    WaitForExit(pid);
  }
}

// The name given for the image leads elsewhere by the end of the run: the
// run says so instead of naming where the installation went.
TEST_F(ImageIntegrity, AnImageReplacedUnderARunIsNotReportedInstalled) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "needs the package: zip";
  const std::string floppies = "A=" + JoinCommas(MakeArchiveSet(dir_ / "set", std::size_t{1} << 20));
  MakeHardDiskImage(dir_ / "other.img", 32);
  const fs::path journal = image_.file.string() + "-journal";
  pid_t child = fork();
  if (child == 0) {
    int out = open((dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execl(KT_INSTALL_BINARY, KT_INSTALL_BINARY, "--keys", (dir_ / "install.keys").c_str(), "--floppy",
          floppies.c_str(), "--hdd", ("C=" + image_.file.string()).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int wait = 0; wait < 200000 && !NonEmpty(journal); ++wait)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  ASSERT_TRUE(NonEmpty(journal)) << "the run never wrote";
  // The maker keeps off an image a run holds.
  const auto inode = [&] {
    struct stat info {};
    stat(image_.file.c_str(), &info);
    return info.st_ino;
  };
  const ino_t written = inode();
  ShellResult remade =
      RunShell(Quote(KT_MAKE_HDD_IMAGE_BINARY) + " " + Quote(image_.file.string()) + " 32 --force");
  EXPECT_EQ(remade.status, 1) << remade.output;
  EXPECT_NE(remade.output.find("in use"), std::string::npos) << remade.output;
  EXPECT_EQ(inode(), written) << "the maker replaced the image under the run";
  fs::rename(dir_ / "other.img", image_.file);
  EXPECT_EQ(WaitForExit(child), 70);
  EXPECT_EQ(ReadFile(dir_ / "out.txt").find("Installed"), std::string::npos) << ReadFile(dir_ / "out.txt");
  EXPECT_NE(ReadFile(dir_ / "err.txt").find(image_.file.string() + " was replaced or removed during the run"),
            std::string::npos)
      << ReadFile(dir_ / "err.txt");
}

// mtools takes no lock, so it can write the image while a run waits at a
// prompt: the run notices before it writes over that with what it read
// earlier, writes nothing more, and never says "Installed".
TEST_F(ImageIntegrity, AnImageAnotherProgramWritesDuringARunIsLeftToIt) {
  const std::string notes = ReadFile("/etc/services").substr(0, 10000);
  ASSERT_EQ(notes.size(), 10000u) << "needs a longer /etc/services";
  WriteFile(dir_ / "NOTES.TXT", notes);
  // The run opens its key script once the image is open and its file
  // system read: a FIFO's opening tells the test that moment.
  const fs::path keyFifo = dir_ / "keys.fifo";
  ASSERT_EQ(mkfifo(keyFifo.c_str(), 0600), 0);
  pid_t child = fork();
  if (child == 0) {
    int out = open((dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    const std::string hardDisk = "C=" + image_.file.string();
    const std::string floppies = "A=" + JoinCommas(DemoDisks());
    execl(KT_INSTALL_BINARY, KT_INSTALL_BINARY, "--keys", keyFifo.c_str(), "--floppy", floppies.c_str(),
          "--hdd", hardDisk.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const int keys = open(keyFifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  ASSERT_TRUE(HasOpen(child, image_.file)) << "the run does not hold the image";
  ShellResult copied =
      RunShell("mcopy -o " + image_.MtoolsTarget() + " " + Quote((dir_ / "NOTES.TXT").string()) + " ::/");
  ASSERT_EQ(copied.status, 0) << copied.output;
  const std::string fsckAfterMcopy = FsckProblems(image_);
  ASSERT_EQ(write(keys, kWholeInstallation, sizeof kWholeInstallation - 1),
            static_cast<ssize_t>(sizeof kWholeInstallation - 1));
  close(keys);

  EXPECT_EQ(WaitForExit(child), 70);
  EXPECT_EQ(ReadFile(dir_ / "out.txt").find("Installed"), std::string::npos) << ReadFile(dir_ / "out.txt");
  const std::string err = ReadFile(dir_ / "err.txt");
  EXPECT_NE(err.find(image_.file.string() + " was changed by another program during the run"),
            std::string::npos)
      << err;
  // The check it names runs as written, on a copy of the partition
  // (fsck.fat reads no partition of a disk), and finds what fsck.fat finds.
  const std::string check = Between(err, "the image (", ") before using it");
  EXPECT_NE(check.find("dd if="), std::string::npos) << err;
  ShellResult checked = RunShell(check);
  EXPECT_EQ(checked.status, fsckAfterMcopy.empty() ? 0 : 1) << check << "\n" << checked.output;
  EXPECT_EQ(checked.output.find("Usage"), std::string::npos) << checked.output;
  EXPECT_EQ(FsckProblems(image_), fsckAfterMcopy);
  ShellResult readBack =
      RunShell("mcopy -n " + image_.MtoolsTarget() + " ::/NOTES.TXT " + Quote((dir_ / "back.txt").string()));
  ASSERT_EQ(readBack.status, 0) << readBack.output;
  EXPECT_TRUE(ReadFile(dir_ / "back.txt") == notes) << "the user's file was written over";
  EXPECT_FALSE(fs::exists(image_.file.string() + "-journal"));
}

// Another program writes while a commit of ours waits in a sync, held
// there by a hand in the run so that nothing rests on timing: the run sees
// it before any byte of ours lands on the other program's, undoes its own
// step, writes nothing more and never says "Installed".
TEST_F(ImageIntegrity, AnotherProgramWritingInsideACommitKeepsWhatItWrote) {
  std::string user;
  for (int k = 0; user.size() < 40000; ++k) user += "line " + std::to_string(k) + " of the user's own file\n";
  WriteFile(dir_ / "user.bin", user);
  KeepBlank();
  const fs::path image = fs::canonical(image_.file);
  const std::string mcopy =
      "mcopy -o " + image_.MtoolsTarget() + " " + Quote((dir_ / "user.bin").string()) + " ::USER.DAT";
  const struct {
    const char* when;
    fs::path file;  // whose sync is held
    int sync;       // the how-manieth
    std::string other;
    bool keepsUserFile;
  } kCases[] = {
      {"mcopy while the journal is synced, before our FAT goes in place", image.string() + "-journal", 4,
       mcopy, true},
      {"mcopy while the image's fresh data are synced", image, 5, mcopy, true},
      {"mcopy while our FAT is synced in place", image, 6, mcopy, true},
      {"the image made 1 MB longer while it is synced", image, 5, "truncate -s +1M " + Quote(image.string()),
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.when);
    fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
    const fs::path hand = dir_ / "hand";
    fs::remove_all(hand);
    fs::create_directories(hand);
    pid_t child = fork();
    if (child == 0) {
      int out = open((dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      setenv("LD_PRELOAD", KT_PAUSE_SYNC_LIBRARY, 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      setenv("KT_PAUSE_FILE", c.file.c_str(), 1);
      setenv("KT_PAUSE_AT", std::to_string(c.sync).c_str(), 1);
      setenv("KT_PAUSE_DIR", hand.c_str(), 1);
      const std::string hardDisk = "C=" + image_.file.string();
      const std::string floppies = "A=" + JoinCommas(DemoDisks());
      execl(KT_INSTALL_BINARY, KT_INSTALL_BINARY, "--keys", (dir_ / "install.keys").c_str(), "--floppy",
            floppies.c_str(), "--hdd", hardDisk.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int wait = 0; wait < 60000 && !fs::exists(hand / "paused"); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(hand / "paused")) << "the run never reached that sync";
    // A clock tick after our last write, so that the file's times tell too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ShellResult other = RunShell(c.other);
    ASSERT_EQ(other.status, 0) << other.output;
    const std::string afterOther = ReadFile(image_.file);
    WriteFile(hand / "resume", "");

    EXPECT_EQ(WaitForExit(child), 70);
    EXPECT_EQ(ReadFile(dir_ / "out.txt").find("Installed"), std::string::npos) << ReadFile(dir_ / "out.txt");
    const std::string err = ReadFile(dir_ / "err.txt");
    EXPECT_NE(err.find(image_.file.string() + " was changed by another program during the run"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("fsck.fat -n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(image_.file.string() + "-journal"));
    if (c.keepsUserFile) {
      fs::remove(dir_ / "back.txt");
      ShellResult readBack = RunShell("mcopy -n " + image_.MtoolsTarget() + " ::USER.DAT " +
                                      Quote((dir_ / "back.txt").string()));
      ASSERT_EQ(readBack.status, 0) << readBack.output;
      EXPECT_TRUE(ReadFile(dir_ / "back.txt") == user) << "the user's file was written over";
    } else {
      EXPECT_EQ(fs::file_size(image_.file), afterOther.size()) << "the other program's length was undone";
    }
  }
}

// A file in the journal's name that this program did not write is the
// user's: the image is refused as it is, and the file is kept whole, never
// emptied or removed through that name.
TEST_F(ImageIntegrity, AFileInTheJournalsNameThatIsNotOursIsLeftAlone) {
  std::string notes;
  while (notes.size() < 3000) notes += "the user's own notes, kept beside the image\n";
  const fs::path journal = image_.file.string() + "-journal";
  const fs::path mine = dir_ / "notes.txt";
  std::string noise(4096, '\0');
  for (std::size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<char>((k * 2654435761u) >> 13);
  const struct {
    const char* what;
    std::function<void()> make;
    const char* why;
  } kCases[] = {
      {"a hard link to the notes", [&] { fs::create_hard_link(mine, journal); }, "2 names (hard links)"},
      {"a copy of the notes", [&] { fs::copy_file(mine, journal); }, "bytes that are no journal"},
      {"noise", [&] { WriteFile(journal, noise); }, "4096 bytes that are no journal"},
      {"a short header", [&] { WriteFile(journal, "KTJOURN3" + std::string(100, '\x01')); },
       "108 bytes that are no journal"},
      {"a symlink to the notes", [&] { fs::create_symlink(mine, journal); }, "symbolic links"},
  };
  const std::string image = ReadFile(image_.file);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove(journal);
    WriteFile(mine, notes);
    c.make();
    const std::string there = ReadFile(journal);
    RunResult run = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(journal.string()), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(c.why), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(image_.file) == image) << "the refused run changed the image";
    EXPECT_TRUE(ReadFile(mine) == notes) << "the user's notes were changed";
    ASSERT_TRUE(fs::exists(fs::symlink_status(journal))) << "the file in the journal's name was removed";
    EXPECT_TRUE(ReadFile(journal) == there);
  }
}

// An image file bind-mounted over another name, as container volumes do:
// a run through that name would keep its journal where runs through the
// file's own name never look, so it is refused for writing, the image as
// it was; through its own name it installs.
TEST_F(ImageIntegrity, AnImageBindMountedOverAnotherNameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "mount --bind needs root";
  fs::create_directories(dir_ / "view");
  const fs::path view = dir_ / "view/pc.img";
  WriteFile(view, "");
  ShellResult mounted = RunShell("mount --bind " + Quote(image_.file.string()) + " " + Quote(view.string()));
  if (mounted.status != 0) GTEST_SKIP() << "mount --bind is not allowed here: " << mounted.output;
  struct Unmount {
    fs::path at;
    ~Unmount() { RunShell("umount " + Quote(at.string())); }
  } unmount{view};
  const std::string before = ReadFile(image_.file);
  RunResult run = RunKtInstall(Arguments(view.string()), kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 64) << run.standardError;
  EXPECT_NE(run.standardError.find(view.string() + " is a file mounted over"), std::string::npos)
      << run.standardError;
  EXPECT_TRUE(ReadFile(image_.file) == before) << "the refused run changed the image";
  EXPECT_FALSE(fs::exists(view.string() + "-journal"));
  EXPECT_FALSE(fs::exists(image_.file.string() + "-journal"));

  run = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(FsckProblems(image_), "");
}

// A FAT16 file system in an image file, read and damaged byte by byte.
class RawFat {
 public:
  explicit RawFat(const FatImage& image) : file_(image.file), base_(image.offset) {
    bytes_ = ReadFile(file_);
    bytesPerSector_ = U16(base_ + 11);
    sectorsPerCluster_ = Byte(base_ + 13);
    reserved_ = U16(base_ + 14);
    fats_ = Byte(base_ + 16);
    rootEntries_ = U16(base_ + 17);
    sectorsPerFat_ = U16(base_ + 22);
  }
  void Save() { WriteFile(file_, bytes_); }

  // The offset of the entry NAME.EXT (11 bytes, blank-padded) in the root,
  // or in the directory that starts at cluster.
  std::uint64_t Entry(const std::string& name11, std::uint32_t cluster = 0) const {
    std::uint64_t at = cluster ? ClusterOffset(cluster) : RootOffset();
    std::uint64_t slots = cluster ? ClusterBytes() / 32 : rootEntries_;
    for (std::uint64_t k = 0; k < slots; ++k, at += 32)
      if (bytes_.compare(static_cast<std::size_t>(at), 11, name11) == 0) return at;
    ADD_FAILURE() << name11 << " not found";
    return 0;
  }
  std::uint32_t FirstCluster(std::uint64_t entry) const { return U16(entry + 26); }
  void SetFirstCluster(std::uint64_t entry, std::uint32_t cluster) { Put16(entry + 26, cluster); }
  std::uint32_t Size(std::uint64_t entry) const {
    return U16(entry + 28) | std::uint32_t{U16(entry + 30)} << 16;
  }
  void SetSize(std::uint64_t entry, std::uint32_t size) {
    Put16(entry + 28, size & 0xFFFF);
    Put16(entry + 30, size >> 16);
  }
  std::uint32_t Next(std::uint32_t cluster) const { return U16(FatOffset(0) + cluster * 2); }
  // In every FAT copy, or in one.
  void SetNext(std::uint32_t cluster, std::uint32_t value, int copy = -1) {
    for (std::uint32_t k = 0; k < fats_; ++k)
      if (copy < 0 || static_cast<std::uint32_t>(copy) == k) Put16(FatOffset(k) + cluster * 2, value);
  }
  std::uint32_t LastCluster(std::uint32_t cluster) const {
    while (Next(cluster) < 0xFFF8) cluster = Next(cluster);
    return cluster;
  }

 private:
  std::uint32_t Byte(std::uint64_t at) const {
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(at)]);
  }
  std::uint32_t U16(std::uint64_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  void Put16(std::uint64_t at, std::uint32_t value) {
    bytes_[static_cast<std::size_t>(at)] = static_cast<char>(value & 0xFF);
    bytes_[static_cast<std::size_t>(at + 1)] = static_cast<char>(value >> 8 & 0xFF);
  }
  std::uint64_t FatOffset(std::uint32_t copy) const {
    return base_ + (std::uint64_t{reserved_} + std::uint64_t{copy} * sectorsPerFat_) * bytesPerSector_;
  }
  std::uint64_t RootOffset() const { return FatOffset(fats_); }
  std::uint64_t ClusterBytes() const { return std::uint64_t{bytesPerSector_} * sectorsPerCluster_; }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return RootOffset() + std::uint64_t{rootEntries_} * 32 + (cluster - 2) * ClusterBytes();
  }

  fs::path file_;
  std::uint64_t base_;
  std::string bytes_;
  std::uint32_t bytesPerSector_, sectorsPerCluster_, reserved_, fats_, rootEntries_, sectorsPerFat_;
};

// Each kind of damage fsck.fat finds is refused before anything is
// written: a rerun into it would hand out clusters in use or free a user's
// data, and show the success screen.
TEST_F(ImageIntegrity, ADamagedFileSystemIsRefusedAsItIs) {
  fs::create_directories(dir_ / "user");
  WriteFile(dir_ / "user/USERDATA.DBF", std::string(30000, 'U'));
  ShellResult copied = RunShell("mcopy " + image_.MtoolsTarget() + " " +
                                Quote((dir_ / "user/USERDATA.DBF").string()) + " ::/");
  ASSERT_EQ(copied.status, 0) << copied.output;
  RunResult installed = RunKtInstall(Arguments(image_.file.string()), kWholeInstallation, dir_.path());
  ASSERT_EQ(installed.exitStatus, 0) << installed.standardError;
  KeepBlank();
  const std::string rerun = std::string("<Enter><Enter><Enter><Enter>C<Enter><Enter>2") +
                            "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>";

  const struct {
    const char* kind;
    std::function<void(RawFat&)> damage;
    const char* finding;
  } kDamage[] = {
      {"\\KT's cluster marked free",
       [](RawFat& fat) { fat.SetNext(fat.FirstCluster(fat.Entry("KT         ")), 0); },
       "\\KT: a cluster in use is marked free in the FAT"},
      {"KT.BAT's entry on the user's chain",
       [](RawFat& fat) {
         std::uint64_t bat = fat.Entry("KT      BAT", fat.FirstCluster(fat.Entry("KT         ")));
         fat.SetFirstCluster(bat, fat.FirstCluster(fat.Entry("USERDATADBF")));
       },
       "shares clusters with"},
      {"a chain that loops",
       [](RawFat& fat) {
         std::uint32_t first = fat.FirstCluster(fat.Entry("USERDATADBF"));
         fat.SetNext(fat.LastCluster(first), first);
       },
       "\\USERDATA.DBF: its cluster chain loops"},
      {"a size beyond the chain",
       [](RawFat& fat) {
         std::uint64_t entry = fat.Entry("USERDATADBF");
         fat.SetSize(entry, fat.Size(entry) * 4);
       },
       "\\USERDATA.DBF: its size runs beyond its cluster chain"},
      {"a directory's chain leaving the data area",
       [](RawFat& fat) { fat.SetFirstCluster(fat.Entry("KT         "), 0xFF00); },
       "\\KT: its cluster chain leaves the data area"},
      {"FAT copies that differ",
       [](RawFat& fat) {
         std::uint32_t last = fat.LastCluster(fat.FirstCluster(fat.Entry("USERDATADBF")));
         fat.SetNext(last + 40, 0xFFFF, 1);
       },
       "FAT copy 2 differs from the first"},
  };
  for (const auto& damage : kDamage) {
    SCOPED_TRACE(damage.kind);
    fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
    RawFat fat(image_);
    damage.damage(fat);
    fat.Save();
    const std::string before = ReadFile(image_.file);
    const std::string fsckBefore = FsckProblems(image_);
    ASSERT_NE(fsckBefore, "") << "fsck.fat sees no damage";

    RunResult run = RunKtInstall(Arguments(image_.file.string()), rerun, dir_.path());
    EXPECT_EQ(run.exitStatus, 64) << run.standardError;
    EXPECT_NE(run.standardError.find(image_.file.string() + ": the file system is damaged"),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(damage.finding), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("fsck.fat"), std::string::npos) << run.standardError;
    EXPECT_TRUE(ReadFile(image_.file) == before) << "the refused run changed the image";
    EXPECT_EQ(FsckProblems(image_), fsckBefore);
  }
  // Sound again, the same rerun goes ahead.
  fs::copy_file(blank_, image_.file, fs::copy_options::overwrite_existing);
  RunResult run = RunKtInstall(Arguments(image_.file.string()), rerun, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
}

}  // namespace
}  // namespace kt::test
