// Work done in a child process: its result comes back whole, and a child
// that crashes, fails or hangs is a refusal with a reason, never the end of
// the program. An image that overruns LibDsk's own buffers is one.
#include "platform/drives/floppy_formats/isolated_work.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/drives/floppy_formats/floppy_opener.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;

TEST(IsolatedWork, GivesTheChildsResultOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> work;
    bool ok;
    const char* problem;
  };
  const std::vector<std::uint8_t> large(3'000'000, 0x5A);  // larger than a pipe holds
  const Case cases[] = {
      {"result", [&] { return large; }, true, ""},
      {"empty", [] { return std::vector<std::uint8_t>{}; }, true, ""},
      {"crash",
       [] {
         raise(SIGSEGV);
         return std::vector<std::uint8_t>{};
       },
       false, "failed (signal 11)"},
      {"abort",
       [] {
         abort();
         return std::vector<std::uint8_t>{};
       },
       false, "failed (signal 6)"},
      {"throw", []() -> std::vector<std::uint8_t> { throw std::runtime_error("no"); }, false, "failed"},
      {"hang",
       [] {
         for (;;) pause();
         return std::vector<std::uint8_t>{};
       },
       false, "took too long"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> output{1, 2, 3};
    std::string problem;
    EXPECT_EQ(RunIsolated(c.work, 1000, output, problem), c.ok) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    if (std::string(c.name) == "result") {
      EXPECT_TRUE(output == large);
    } else if (std::string(c.name) == "empty") {
      EXPECT_TRUE(output.empty());
    }
  }
}

// Found by the fuzz target: LibDsk's Teledisk driver overruns its stack on
// this image.
TEST(IsolatedWork, AnImageThatCrashesItsDecoderIsRefused) {
  const std::string image =
      kt::test::ReadFile(KT_SOURCE_DIR "/fuzz/corpus/floppy_image_fuzzer/teledisk-overruns-its-decoder");
  ASSERT_FALSE(image.empty());
  std::string problem;
  EXPECT_FALSE(OpenFloppyImageBytes({image.begin(), image.end()}, "disk2.td0", problem));
  EXPECT_NE(problem.find("disk2.td0: a damaged Teledisk image: its decoder failed"), std::string::npos)
      << problem;
}

}  // namespace
