// Signals in the middle of a copy and of an expansion: the run ends, no
// partial file stands under a final name (the program's own screen file and
// recording included), the distribution is untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "faults/fault_pc.h"
#include "platform/dos_words/dos_name.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kBigSize = 48 << 20;

enum class Middle { Copy, Expansion };

struct SignalCase {
  const char* name;
  int signal;
  Middle middle;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::string RandomBytes(std::size_t size) {
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k + 8 <= size; k += 8) {
    std::uint64_t word = random();
    std::memcpy(bytes.data() + k, &word, 8);
  }
  return bytes;
}

// A temporary file of the DOS's own in C:\KT that has grown past a megabyte:
// a copy or a member is being written.
bool WritingBigFile(const fs::path& kt) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kt, error)) {
    std::string name = entry.path().filename().string();
    if (!platform::IsExactDosName(name) && entry.file_size(error) > (1u << 20)) return true;
  }
  return false;
}

class SignalInTheMiddle : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalInTheMiddle, EndsWithoutAPartialFileUnderItsName) {
  const SignalCase& c = GetParam();
  FaultPc pc;
  // The copy case: an archive of incompressible data, slow to copy; the
  // expansion case: a small archive with a member that expands to much.
  Members members = Kestaly1Members();
  members["BIG.DAT"] = c.middle == Middle::Copy ? RandomBytes(kBigSize) : std::string(kBigSize, 'K');
  MakeSelfExtractingZip(pc.set().disk1 / "KESTALY1.EXE", members, c.middle == Middle::Copy);
  Tree distribution = TreeOf(pc.root() / "set");

  pid_t child = pc.Start(FullInstallKeys(), {"--record", (pc.work() / "run.cast").string()});
  fs::path kt = pc.C() / "KT";
  // Waits for the middle of the big write, which a copy reaches long
  // before the expansion of the same archive.
  bool inTheMiddle = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!inTheMiddle && std::chrono::steady_clock::now() < deadline) {
    bool copied = fs::exists(kt / "KESTALY1.EXE");
    if ((c.middle == Middle::Copy) != copied) inTheMiddle = WritingBigFile(kt);
    if (!inTheMiddle) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(kill(child, c.signal), 0);
  int status = FaultPc::Wait(child);
  ASSERT_TRUE(inTheMiddle) << "the run was over before its middle (status " << status << ")";

  EXPECT_EQ(status, 128 + c.signal) << pc.Errors();
  EXPECT_EQ(TreeOf(pc.root() / "set"), distribution) << "the distribution was written";
  // The screen file and the recording are whole or not there.
  for (const auto& entry : fs::directory_iterator(pc.work())) {
    std::string file = entry.path().filename().string();
    if (entry.is_directory()) continue;  // the snap folder
    EXPECT_TRUE(file == "keys.txt" || file == "stdout.txt" || file == "stderr.txt") << "left: " << file;
  }
  Tree whole;
  for (const auto& [name, content] : members) whole["KT/" + name] = content;
  for (const std::string& name : ReadFileNames()) whole["KT/" + name] = TreeOf(pc.set().disk1)[name];
  whole["KT/KESTALY1.EXE"] = distribution["DISK1/KESTALY1.EXE"];
  whole["KT/KESTALY2.EXE"] = distribution["DISK2/KESTALY2.EXE"];
  whole["KT/KESTALY3.EXE"] = distribution["DISK3/KESTALY3.EXE"];
  whole["KT/MANUALS.EXE"] = distribution["DISK3/MANUALS.EXE"];
  for (const auto& [name, content] : Members(Kestaly2Members())) whole["KT/" + name] = content;
  for (const auto& [name, content] : Members(Kestaly3Members())) whole["KT/" + name] = content;
  for (const auto& [name, content] : TreeOf(pc.C())) {
    std::string file = name.substr(name.rfind('/') + 1);
    EXPECT_FALSE(file.starts_with(".kt-write-")) << "the file being written was left: " << name;
    if (content == "<dir>" || !platform::IsExactDosName(file)) continue;  // DOS does not see the others
    auto counterpart = whole.find(name);
    ASSERT_NE(counterpart, whole.end()) << "a file no run leaves: " << name;
    EXPECT_EQ(content.size(), counterpart->second.size()) << "a partial file under its final name: " << name;
    EXPECT_TRUE(content == counterpart->second) << "a damaged file under its final name: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTheMiddle,
                         testing::Values(SignalCase{"TermInCopy", SIGTERM, Middle::Copy},
                                         SignalCase{"HupInCopy", SIGHUP, Middle::Copy},
                                         SignalCase{"IntInCopy", SIGINT, Middle::Copy},
                                         SignalCase{"TermInExpansion", SIGTERM, Middle::Expansion},
                                         SignalCase{"HupInExpansion", SIGHUP, Middle::Expansion},
                                         SignalCase{"IntInExpansion", SIGINT, Middle::Expansion}),
                         [](const testing::TestParamInfo<SignalCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kt::test
