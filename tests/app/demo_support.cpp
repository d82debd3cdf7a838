// The demo tests' helpers.
#include "app/demo_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>

#include "support/test_support.h"

namespace kt::test {
namespace fs = std::filesystem;

namespace {

// Checks an installed KT folder from both sides and runs the shell commands the tests need. Each
// archive of the demo set is unpacked into a temporary folder, and the installed files are
// compared with that unpacked copy and with the sources under demo/. Those comparisons also gather
// the expected relative paths in one shared set, so they must all come before the last walk over
// KT, which reports any file the set does not name.
struct Archive {
  const char* source;  // folder under demo/
  const char* file;    // on the demo set
};
constexpr Archive kArchives[] = {{"kestaly1", "DISK1/KESTALY1.EXE"},
                                 {"kestaly2", "DISK2/KESTALY2.EXE"},
                                 {"kestaly3", "DISK3/KESTALY3.EXE"},
                                 {"manuals", "DISK3/MANUALS.EXE"}};

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

bool IsProgram(const fs::path& name) { return name.extension() == ".COM" || name.extension() == ".EXE"; }

// Each file under source is at its place under target with the bytes it
// has under packed (the demo set's form of it); a text also reads as its
// source, line ends apart.
void ExpectInstalledFrom(const fs::path& source, const fs::path& packed, const fs::path& target,
                         std::set<fs::path>& expected, const std::set<fs::path>& staying = {}) {
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    fs::path relative = fs::relative(entry.path(), source);
    // A staying file is left out of expected, so if it does turn up in the target, the caller's
    // last walk reports it.
    if (staying.count(relative)) continue;
    // Recorded before the existence check, so expected follows the sources and not what was found.
    expected.insert(relative);
    fs::path installed = target / relative;
    if (!fs::is_regular_file(installed)) {
      ADD_FAILURE() << relative << " (from demo/" << source.filename().string() << ") is missing";
      continue;
    }
    std::string bytes = ReadFile(installed);
    EXPECT_EQ(bytes, ReadFile(packed / relative)) << relative << " differs from the demo set's";
    if (!IsProgram(relative)) {
      // Only the installed side loses its carriage returns, so a source text must itself be stored
      // without them.
      EXPECT_EQ(WithoutCarriageReturns(bytes), ReadFile(entry.path()))
          << relative << " differs from its source";
    }
  }
}

}  // namespace

void ExpectDemoInstalled(const fs::path& cDrive) {
  fs::path kt = cDrive / "KT";
  ASSERT_TRUE(fs::is_directory(kt)) << kt << " was not made";
  fs::path demo = fs::path(KT_SOURCE_DIR) / "demo";
  fs::path set = BuildDir() / "demo-set";
  TempDir unpacked;
  std::set<fs::path> expected;
  for (const Archive& archive : kArchives) {
    fs::path into = unpacked / archive.source;
    fs::create_directories(into);
    ShellResult unpack =
        RunShell("bsdtar -xf " + Quote((set / archive.file).string()) + " -C " + Quote(into.string()));
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    ExpectInstalledFrom(demo / archive.source, into, kt, expected);
    // The archive is looked for directly in KT, without its disk folder: DISK3/MANUALS.EXE must
    // not remain as KT/MANUALS.EXE.
    EXPECT_FALSE(fs::exists(kt / fs::path(archive.file).filename())) << archive.file << " was left";
  }
  // KT-INSTL.DOC is read before installing, on disk 1; the others are copied.
  ExpectInstalledFrom(demo / "disk1", set / "DISK1", kt, expected, {"KT-INSTL.DOC"});
  EXPECT_EQ(WithoutCarriageReturns(ReadFile(set / "DISK1" / "KT-INSTL.DOC")),
            ReadFile(demo / "disk1" / "KT-INSTL.DOC"));
  for (const auto& entry : fs::recursive_directory_iterator(kt)) {
    if (entry.is_regular_file()) {
      EXPECT_TRUE(expected.count(fs::relative(entry.path(), kt))) << entry.path() << " comes from nowhere";
    }
  }
}

fs::path BuildDir() { return fs::path(KT_INSTALL_BINARY).parent_path(); }

ShellResult RunShell(const std::string& command, int timeoutSeconds) {
  // Quoting makes the whole command one argument of the inner sh, so the time limit covers all of
  // a pipeline or && list. If the command outlives the first signal, -k 5 kills it five seconds
  // later.
  std::string line = "timeout -k 5 " + std::to_string(timeoutSeconds) + " sh -c " + Quote(command) + " 2>&1";
  ShellResult result;
  FILE* pipe = popen(line.c_str(), "r");
  // Status stays -1 here, which no finished command yields.
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = pclose(pipe);
  // Death by a signal is folded into the shell's convention, so SIGKILL (9) reads as 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool HaveProgram(const std::string& name) { return RunShell("command -v " + name, 10).status == 0; }

}  // namespace kt::test
