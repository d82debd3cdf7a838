// The program's own files and inputs when they fail: every failure is told
// with the file's name and a nonzero status (64 before the run, 70 during
// it), and a key script is read in bounded memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string errors;
  long peakKilobytes = 0;
};

// kt-install on the demo PC in dir with the arguments; fileLimit caps the
// size of every file it writes (as a full disk would).
Ran RunProgram(const TempDir& dir, std::vector<std::string> arguments, rlim_t fileLimit = RLIM_INFINITY) {
  arguments.insert(arguments.begin(), {KT_INSTALL_BINARY, "--demo-dir", (dir / "pc").string()});
  std::string errors = (dir / "errors.txt").string();
  pid_t child = fork();
  if (child == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(fd, 2);
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
    rlimit limit{fileLimit, fileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv;
    for (auto& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Ran ran;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.errors = ReadFile(errors);
  ran.peakKilobytes = usage.ru_maxrss;
  return ran;
}

// The colour question, then the script runs out.
constexpr char kShortRun[] = "<Enter><Snap first>";

TEST(CommandLineRun, InputsThatCannotBeUsedAreRefusedBeforeTheRun) {
  TempDir dir;
  WriteFile(dir / "keys.txt", kShortRun);
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "gone", dir / "dangling");
  WriteFile(dir / "blanks.txt", std::string(17 << 20, ' '));
  WriteFile(dir / "disk2.keys", "<Disk A:2>");
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"--keys", (dir / "folder").string()}, "is a folder"},
      {{"--keys", "/dev/zero"}, "a NUL character is no key"},
      {{"--keys", (dir / "blanks.txt").string()}, "longer than 16 MiB"},
      {{"--keys", (dir / "missing\x1b[2J").string()}, "missing\\x1b[2J: cannot read"},
      {{"--keys", "keys.txt", "--snap-dir", "dangling"}, "is a link to a missing folder"},
      {{"--keys", "keys.txt", "--snap-dir", "keys.txt"}, "is not a folder"},
      {{"--keys", "keys.txt", "--screen", "no/such/screen.txt"}, "no/such/screen.txt: cannot create it"},
      {{"--keys", "keys.txt", "--record", "folder"}, "--record folder: cannot create it"},
      {{"--keys", "disk2.keys", "--floppy", "A=folder"}, "key script line 1: drive A: holds 1 disk, not 2"},
  };
  for (const Case& c : cases) {
    Ran ran = RunProgram(dir, c.arguments);
    EXPECT_EQ(ran.status, 64) << c.says << ": " << ran.errors;
    EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
    EXPECT_EQ(ran.errors.find("internal error"), std::string::npos) << ran.errors;
    EXPECT_EQ(ran.errors.find('\x1b'), std::string::npos) << "raw escape on standard error";
  }
}

// The first block device of the machine, if the test may see one.
std::string AnyBlockDevice() {
  for (const auto& entry : fs::directory_iterator("/dev", fs::directory_options::skip_permission_denied)) {
    std::error_code failed;
    if (fs::is_block_file(entry.symlink_status(failed))) return entry.path().string();
  }
  return "";
}

TEST(CommandLineRun, DrivesOnWhatHoldsNoDiskSayWhatItIs) {
  TempDir dir;
  WriteFile(dir / "keys.txt", kShortRun);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (dir / "sock").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> drive;
    std::string says;
  };
  std::vector<Case> cases = {
      {{"--hdd", "C=pipe"}, "drive C: pipe is a named pipe (FIFO)"},
      {{"--floppy", "A=pipe"}, "drive A: pipe is a named pipe (FIFO)"},
      {{"--hdd", "C=/dev/zero"}, "drive C: /dev/zero is a character device"},
      {{"--floppy", "A=folder,/dev/null"}, "drive A: /dev/null is a character device"},
      {{"--hdd", "C=sock"}, "drive C: sock is a socket"},
  };
  // Only root may see one in a container; the others show the rule.
  if (std::string block = AnyBlockDevice(); !block.empty())
    cases.push_back({{"--hdd", "C=" + block}, "drive C: " + block + " is a block device"});
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--keys", "keys.txt"};
    arguments.insert(arguments.end(), c.drive.begin(), c.drive.end());
    Ran ran = RunProgram(dir, arguments);
    EXPECT_EQ(ran.status, 64) << c.says << ": " << ran.errors;
    EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
    EXPECT_NE(ran.errors.find("give a folder or a disk image file"), std::string::npos) << ran.errors;
  }
  close(listener);
}

// What a failed run left aside under a temporary name, beneath dir.
std::vector<std::string> TemporariesIn(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".kt-output-")) left.push_back(entry.path());
  return left;
}

TEST(CommandLineRun, OutputThatCannotBeWrittenEndsWith70AndLeavesNothing) {
  TempDir dir;
  WriteFile(dir / "keys.txt", kShortRun);
  WriteFile(dir / "nosnap.txt", "<Enter>");
  fs::create_directories(dir / "snaps" / "first.txt");  // the snap's name is taken by a folder
  fs::create_directory(dir / "cut");
  struct Case {
    std::vector<std::string> arguments;
    rlim_t fileLimit;  // a full disk
    std::string says;
    const char* absent;  // what must not be there afterwards
  };
  const Case cases[] = {
      {{"--keys", "keys.txt", "--screen", "/dev/full"},
       RLIM_INFINITY,
       "--screen /dev/full: cannot write",
       nullptr},
      {{"--keys", "nosnap.txt", "--screen", "last.txt"}, 3000, "--screen last.txt: cannot write", "last.txt"},
      {{"--keys", "nosnap.txt", "--record", "run.cast"}, 3000, "--record run.cast: cannot write", "run.cast"},
      {{"--keys", "keys.txt", "--snap-dir", "snaps"}, RLIM_INFINITY, "snaps/first.txt", nullptr},
      {{"--keys", "keys.txt", "--snap-dir", "cut"},
       3000,
       "the snap cut/first.txt: cannot write",
       "cut/first.txt"},
  };
  for (const Case& c : cases) {
    Ran ran = RunProgram(dir, c.arguments, c.fileLimit);
    EXPECT_EQ(ran.status, 70) << c.says << ": " << ran.errors;
    EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
    EXPECT_EQ(ran.errors.find("internal error"), std::string::npos) << ran.errors;
    if (c.absent) {
      EXPECT_FALSE(fs::exists(dir / c.absent)) << "a cut file under its name: " << c.absent;
    }
    EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{}) << c.says;
  }
  EXPECT_TRUE(fs::is_directory(dir / "snaps" / "first.txt"));
}

// A small file system of its own, filled up; only root may mount one.
class FullFileSystem {
 public:
  explicit FullFileSystem(const fs::path& where) : where_(where) {
    fs::create_directory(where_);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~FullFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes a filler until no block is left.
  void Fill() const {
    int fd = open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(CommandLineRun, OutputOnAFullFileSystemLeavesNothingUnderItsName) {
  TempDir dir;
  WriteFile(dir / "keys.txt", kShortRun);
  FullFileSystem full(dir / "full");
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << std::strerror(errno);
  WriteFile(dir / "full" / "earlier.txt", "the screen of an earlier run");
  full.Fill();
  struct Case {
    std::vector<std::string> arguments;
    int status;  // the recording's header fails before the run
    std::string says;
  };
  const Case cases[] = {
      {{"--screen", "full/last.txt"}, 70, "--screen full/last.txt: cannot write it: No space left on device"},
      {{"--screen", "full/earlier.txt"}, 70, "--screen full/earlier.txt: cannot write it: No space left"},
      {{"--record", "full/run.cast"}, 64, "--record full/run.cast: cannot write it: No space left on device"},
      {{"--snap-dir", "full"}, 70, "the snap full/first.txt: cannot write it: No space left on device"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--keys", "keys.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Ran ran = RunProgram(dir, arguments);
    EXPECT_EQ(ran.status, c.status) << c.says << ": " << ran.errors;
    EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "full")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"earlier.txt", "filler"})) << c.says;
  }
  EXPECT_EQ(ReadFile(dir / "full" / "earlier.txt"), "the screen of an earlier run");
}

// A run killed outright (SIGKILL) leaves its file aside; the next run
// removes it, and leaves the files of a run still alive alone.
TEST(CommandLineRun, TheFilesKilledRunsLeftAsideAreSwept) {
  TempDir dir;
  WriteFile(dir / "keys.txt", kShortRun);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string deadFile = ".kt-output-" + std::to_string(dead) + "-0";
  std::string liveFile = ".kt-output-" + std::to_string(getpid()) + "-0";
  WriteFile(dir / deadFile, "cut");
  WriteFile(dir / liveFile, "being written");
  Ran ran = RunProgram(dir, {"--keys", "keys.txt", "--screen", "last.txt"});
  EXPECT_EQ(ran.status, 4) << ran.errors;
  EXPECT_FALSE(fs::exists(dir / deadFile));
  EXPECT_TRUE(fs::exists(dir / liveFile));
  EXPECT_EQ(ParseScreenFile(ReadFile(dir / "last.txt")).rows.size(), 25u);
}

TEST(CommandLineRun, AKeyScriptOfMillionsOfKeysIsReadInBoundedMemory) {
  TempDir dir;
  {
    std::ofstream out(dir / "keys.txt", std::ios::binary);
    // 5,000,000 characters, 3,500,000 keys.
    std::string line = std::string(70, 'y') + std::string(29, ' ');
    for (int k = 0; k < 50000; ++k) out << line << '\n';
    out << "<Refused>\n";  // ends it before the run, after the whole text is read
  }
  Ran ran = RunProgram(dir, {"--keys", "keys.txt"});
  EXPECT_EQ(ran.status, 64) << ran.errors;
  EXPECT_NE(ran.errors.find("line 50001"), std::string::npos) << ran.errors;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory comes on top; unbounded reading takes
  // several hundred megabytes all the same.
  constexpr long kMostKilobytes = 160 * 1024;
#else
  constexpr long kMostKilobytes = 48 * 1024;
#endif
  EXPECT_LT(ran.peakKilobytes, kMostKilobytes) << "peak memory for 3,500,000 keys";
}

}  // namespace
}  // namespace kt::test
