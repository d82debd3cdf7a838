// The PC for runs under faults.
#include "faults/fault_pc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kt::test {
namespace fs = std::filesystem;

Tree TreeOf(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      tree[name] = "<link " + fs::read_symlink(it->path()).string() + ">";
      it.disable_recursion_pending();
    } else {
      tree[name] = it->is_directory() ? "<dir>" : ReadFile(it->path());
    }
  }
  return tree;
}

std::string FullInstallKeys() {
  return "<Enter><Enter><Enter><Enter>C<Enter><Enter>\n"
         "<Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>\n";
}

FaultPc::FaultPc(bool withManuals) : set_(MakeDistributionSet(dir_ / "set", withManuals)) {
  fs::create_directories(C());
  fs::create_directories(snaps());
}

pid_t FaultPc::Start(const std::string& keys, const std::vector<std::string>& extra, uid_t user) {
  distribution_ = TreeOf(dir_ / "set");
  WriteFile(work() / "keys.txt", keys);
  fs::remove(work() / "screen.txt");
  std::vector<std::string> all = {KT_INSTALL_BINARY,
                                  "--keys",
                                  (work() / "keys.txt").string(),
                                  "--screen",
                                  (work() / "screen.txt").string(),
                                  "--floppy",
                                  "A=" + set_.FloppyList(),
                                  "--hdd",
                                  "C=" + C().string(),
                                  "--snap-dir",
                                  snaps().string()};
  all.insert(all.end(), extra.begin(), extra.end());
  std::string out = (work() / "stdout.txt").string();
  std::string err = (work() / "stderr.txt").string();
  std::string cwd = work().string();
  // Everything the child needs is made before the fork: a child of a
  // threaded parent may not allocate.
  std::vector<char*> argv;
  for (auto& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment_;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(127);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

int FaultPc::Wait(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int FaultPc::Run(const std::string& keys, const std::vector<std::string>& extra, uid_t user) {
  return Wait(Start(keys, extra, user));
}

std::string FaultPc::Errors() const { return ReadFile(work() / "stderr.txt"); }
std::string FaultPc::Output() const { return ReadFile(work() / "stdout.txt"); }
ScreenFile FaultPc::LastScreen() const { return ParseScreenFile(ReadFile(work() / "screen.txt")); }

testing::AssertionResult OnlyCWasWritten(const FaultPc& pc) {
  if (TreeOf(pc.root() / "set") != pc.distribution())
    return testing::AssertionFailure() << "the distribution set was changed";
  for (const auto& entry : fs::directory_iterator(pc.root())) {
    std::string name = entry.path().filename().string();
    if (name != "set" && name != "C" && name != "work")
      return testing::AssertionFailure() << "written beside the drives: " << entry.path();
  }
  for (const auto& entry : fs::directory_iterator(pc.work())) {
    std::string name = entry.path().filename().string();
    if (name != "keys.txt" && name != "screen.txt" && name != "stdout.txt" && name != "stderr.txt" &&
        name != "snaps")
      return testing::AssertionFailure() << "written in the working folder: " << entry.path();
  }
  return testing::AssertionSuccess();
}

}  // namespace kt::test
