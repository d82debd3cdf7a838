// Hostile host folders: links out of a drive, names DOS cannot hold, files
// that cannot be read, and the C: folder taken away while the run waits for
// a key. Each run ends in one of its defined ways, and nothing outside the
// drives is touched.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "faults/fault_pc.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

// A folder beside no drive, with a file in it, that no run may change.
class Outside {
 public:
  Outside() { WriteFile(dir_ / "SECRET.TXT", "not for the installer\n"); }
  const fs::path& path() const { return dir_.path(); }
  bool Unchanged() const { return TreeOf(dir_.path()) == Tree{{"SECRET.TXT", "not for the installer\n"}}; }

 private:
  TempDir dir_;
};

bool ScreenHolds(const ScreenFile& screen, const std::string& text) {
  for (const std::string& row : screen.rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

TEST(HostileFolders, LinkInCIsNeitherFollowedNorReplaced) {
  FaultPc pc;
  Outside outside;
  fs::create_directory_symlink(outside.path(), pc.C() / "KT");
  // DOS sees no \KT and cannot make one: both menus, then terminate.
  int status = pc.Run("<Enter><Enter><Enter><Enter>C<Enter><Enter>33<Enter>");

  EXPECT_EQ(status, 1) << pc.Errors();
  EXPECT_TRUE(ScreenHolds(pc.LastScreen(), "Program installation was ** NOT ** successful"));
  EXPECT_TRUE(outside.Unchanged());
  EXPECT_TRUE(fs::is_symlink(pc.C() / "KT")) << "the link was replaced";
  EXPECT_TRUE(OnlyCWasWritten(pc));
}

TEST(HostileFolders, LinkInADiskFolderIsNoFileOfTheDisk) {
  FaultPc pc;
  Outside outside;
  fs::rename(pc.set().disk1 / "KESTALY1.EXE", outside.path() / "KESTALY1.EXE");
  fs::create_symlink(outside.path() / "KESTALY1.EXE", pc.set().disk1 / "KESTALY1.EXE");
  fs::create_directory_symlink("/etc", pc.set().disk1 / "ETC");
  int status = pc.Run(FullInstallKeys());

  EXPECT_EQ(status, 1) << pc.Errors();
  EXPECT_TRUE(ScreenHolds(pc.LastScreen(), "KESTALY1.EXE")) << "no word of the missing archive";
  EXPECT_TRUE(OnlyCWasWritten(pc));
  EXPECT_TRUE(TreeOf(pc.C()).empty());
}

TEST(HostileFolders, NamesDosCannotHoldAreLeftAlone) {
  FaultPc pc;
  const Tree foreign = {{"Long Name.document", "mine\n"},
                        {"notes.markdown", "mine too\n"},
                        {".hidden", "dot\n"},
                        {"kt.bat.old", "old\n"}};
  for (const auto& [name, content] : foreign) WriteFile(pc.C() / name, content);
  int status = pc.Run(FullInstallKeys());

  EXPECT_EQ(status, 0) << pc.Errors();
  Tree c = TreeOf(pc.C());
  for (const auto& [name, content] : foreign) EXPECT_EQ(c[name], content) << name;
  EXPECT_TRUE(c.contains("KT/KT.BAT"));
  EXPECT_TRUE(OnlyCWasWritten(pc));
}

// Whether user can search every folder down to path and open it for mode.
bool UserReaches(uid_t user, const fs::path& path, int mode) {
  pid_t child = fork();
  if (child == 0) {
    bool become = user == geteuid() || (setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0);
    _exit(become && access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a copy of the program (the build tree may be in a private folder,
// as a clone in root's home is) as user, with the arguments FaultPc gives;
// as the test's own user when it is no other.
int RunCopyAs(FaultPc& pc, const fs::path& program, const std::string& keys, uid_t user) {
  // Start records the distribution that OnlyCWasWritten compares with; the
  // run it makes only prints the version.
  pc.Run("", {"--version"});
  WriteFile(pc.work() / "keys.txt", keys);
  std::vector<std::string> all = {program.string(),
                                  "--keys",
                                  (pc.work() / "keys.txt").string(),
                                  "--screen",
                                  (pc.work() / "screen.txt").string(),
                                  "--floppy",
                                  "A=" + pc.set().FloppyList(),
                                  "--hdd",
                                  "C=" + pc.C().string(),
                                  "--snap-dir",
                                  pc.snaps().string()};
  std::string errors = (pc.work() / "stderr.txt").string();
  pid_t child = fork();
  if (child == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || chdir(pc.work().c_str()) != 0) _exit(127);
    // Root's groups go too: none of them may open what the user cannot.
    if (user != geteuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
      _exit(127);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (auto& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return FaultPc::Wait(child);
}

// chmod 000 keeps any user but root from reading a file: the run goes to
// the test's own user, or to nobody when the test runs as root.
TEST(HostileFolders, UnreadableArchiveEndsWithAMessage) {
  constexpr uid_t kNobody = 65534;
  const uid_t user = geteuid() == 0 ? kNobody : geteuid();
  FaultPc pc;
  for (const auto& entry : fs::recursive_directory_iterator(pc.root()))
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
  fs::permissions(pc.root(), fs::perms::all);
  TempDir bin;
  fs::permissions(bin.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::copy_file(KT_INSTALL_BINARY, bin / "kt-install");
  if (!UserReaches(user, bin / "kt-install", X_OK) || !UserReaches(user, pc.work(), W_OK))
    GTEST_SKIP() << "user " << user << " cannot reach the temporary folder " << fs::temp_directory_path();
  fs::permissions(pc.set().disk2 / "KESTALY2.EXE", fs::perms::none);
  ASSERT_FALSE(UserReaches(user, pc.set().disk2 / "KESTALY2.EXE", R_OK)) << "user " << user << " reads it";
  int status = RunCopyAs(pc, bin / "kt-install", FullInstallKeys(), user);

  EXPECT_TRUE(status == 1 || status == 2) << status << pc.Errors();
  EXPECT_FALSE(fs::exists(pc.C() / "KT" / "KESTALY2.EXE")) << "an archive copied from an unreadable file";
  EXPECT_TRUE(ScreenHolds(pc.LastScreen(), "KESTALY2.EXE"));
  EXPECT_TRUE(OnlyCWasWritten(pc));
}

// A snap written into a pipe of one page, which the test leaves full: the
// run stops at the snap until Release() reads the rest.
class HeldSnap {
 public:
  HeldSnap(const fs::path& file) {
    if (mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    fd_ = open(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) < 0) throw std::runtime_error("snap pipe");
  }
  ~HeldSnap() { close(fd_); }
  // Waits until the run is held at the snap with a full pipe.
  bool WaitHeld() {
    for (int k = 0; k < 2000; ++k) {
      int waiting = 0;
      if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting >= 4096) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Release() {
    fcntl(fd_, F_SETFL, 0);
    char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fd_ = -1;
};

struct Removal {
  const char* name;
  bool linkInItsPlace;  // C:'s folder comes back as a link to elsewhere
};
void PrintTo(const Removal& removal, std::ostream* os) { *os << removal.name; }

class DriveFolderRemoved : public testing::TestWithParam<Removal> {};

TEST_P(DriveFolderRemoved, WhileTheRunWaitsAtTheDiskPrompt) {
  FaultPc pc;
  Outside outside;
  HeldSnap held(pc.snaps() / "held.txt");
  pid_t child = pc.Start(
      "<Enter><Enter><Enter><Enter>C<Enter><Enter>\n"
      "<Snap held><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>\n");
  ASSERT_TRUE(held.WaitHeld()) << pc.Errors();
  ASSERT_TRUE(fs::exists(pc.C() / "KT" / "KESTALY1.EXE")) << "held before the first copies";
  fs::remove_all(pc.C());
  if (GetParam().linkInItsPlace) fs::create_directory_symlink(outside.path(), pc.C());
  held.Release();
  int status = FaultPc::Wait(child);

  EXPECT_GE(status, 1);
  EXPECT_LE(status, 4) << pc.Errors();
  EXPECT_TRUE(outside.Unchanged());
  EXPECT_EQ(fs::exists(pc.C()), GetParam().linkInItsPlace) << "C:'s folder was made again";
  EXPECT_TRUE(OnlyCWasWritten(pc));
}

INSTANTIATE_TEST_SUITE_P(Removals, DriveFolderRemoved,
                         testing::Values(Removal{"Removed", false}, Removal{"ReplacedByALink", true}),
                         [](const testing::TestParamInfo<Removal>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kt::test
