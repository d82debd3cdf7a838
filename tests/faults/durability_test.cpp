// What a power loss may find: the system calls of a whole installation,
// traced, show every file's bytes synced before its name shows, everything
// synced before an archive is deleted, and at the end of the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "faults/fault_pc.h"

namespace kt::test {
namespace {

struct Call {
  std::string name;
  std::string text;
};

std::vector<Call> ReadTrace(const std::filesystem::path& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  static const std::regex call(R"(^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\w+)\((.*)$)");
  for (std::smatch match; std::getline(in, line);)
    if (std::regex_search(line, match, call)) calls.push_back({match[1], match[2]});
  return calls;
}

std::string TemporaryName(const std::string& text) {
  static const std::regex name(R"(\.kt-write-\d+-\d+)");
  std::smatch match;
  return std::regex_search(text, match, name) ? match.str() : "";
}

TEST(Durability, BytesAreSyncedBeforeNamesAndBeforeDeletions) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  FaultPc pc;
  std::filesystem::path trace = pc.root() / "trace.txt";
  std::filesystem::create_directories(pc.work());
  std::string keys = pc.work().string() + "/install.keys";
  WriteFile(keys, FullInstallKeys());
  // A leak check cannot run under a tracer: the sanitizer runs check leaks elsewhere.
  std::string command =
      "cd '" + pc.work().string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + trace.string() +
      "' -e trace=openat,renameat,renameat2,rename,unlinkat,unlink,syncfs,fsync,fdatasync '" +
      KT_INSTALL_BINARY + "' --floppy 'A=" + pc.set().FloppyList() + "' --hdd 'C=" + pc.C().string() +
      "' --keys '" + keys + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<Call> calls = ReadTrace(trace);
  std::map<std::string, std::size_t> created;  // temporary name: where it was made
  std::size_t lastSync = 0;
  bool anySync = false;
  int renamed = 0, deletedArchives = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& c = calls[k];
    std::string temporary = TemporaryName(c.text);
    if (c.name == "syncfs" || c.name == "fsync" || c.name == "fdatasync") {
      lastSync = k;
      anySync = true;
    } else if (c.name == "openat" && !temporary.empty() && c.text.find("O_CREAT") != std::string::npos) {
      created[temporary] = k;
    } else if (c.name.starts_with("rename") && !temporary.empty()) {
      ASSERT_TRUE(created.contains(temporary)) << c.text;
      EXPECT_TRUE(anySync && lastSync > created[temporary])
          << "renamed before its bytes were synced: " << c.text;
      ++renamed;
    } else if (c.name.starts_with("unlink") && c.text.find("KESTALY") != std::string::npos) {
      // Nothing written since the last sync: the expansion it held is durable.
      for (std::size_t j = lastSync + 1; j < k; ++j)
        EXPECT_FALSE(calls[j].name.starts_with("rename")) << "a name not synced before " << c.text;
      ++deletedArchives;
    }
  }
  EXPECT_GT(renamed, 10);
  EXPECT_EQ(deletedArchives, 3);
  for (std::size_t j = lastSync + 1; j < calls.size(); ++j)
    EXPECT_FALSE(calls[j].name.starts_with("rename")) << "the run ended with names not synced";
}

// The built-in drive lives in memory: a run leaves nothing in $TMPDIR,
// even when it is killed.
TEST(Durability, NothingIsKeptInTheTemporaryFolder) {
  FaultPc pc;
  std::filesystem::path tmp = pc.root() / "tmp";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(pc.work());
  WriteFile(pc.work() / "install.keys", FullInstallKeys());
  std::string command = "cd '" + pc.work().string() + "' && TMPDIR='" + tmp.string() + "' '" +
                        KT_INSTALL_BINARY + "' --floppy 'A=" + pc.set().FloppyList() +
                        "' --hdd 'C=" + pc.C().string() + "' --keys install.keys >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

}  // namespace
}  // namespace kt::test
