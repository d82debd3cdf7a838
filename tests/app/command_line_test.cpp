// The command line: drive options, the clock, their mistakes and the exit
// status 64.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kt::app {
namespace {

// The program's name goes in front as argv[0]. The pointers borrow from words, this function's own
// copy, so they hold only until it returns, and words must not change once they are taken. No null
// pointer closes argv; the count alone bounds it.
ParseOutcome Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "kt-install");
  std::vector<const char*> argv;
  for (auto& word : words) argv.push_back(word.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DrivesAndRunOptions) {
  // Drive letters are typed in lower case here, once with a colon, and must come out as 'A' and
  // 'C'.
  auto outcome = Parse({"--floppy", "a=d1,d2,d3", "--hdd", "C=pc", "--free", "c:=1500", "--env", "PATH=Z:\\",
                        "--unset", "COMSPEC", "--keys", "-", "--screen", "s.txt"});
  ASSERT_TRUE(outcome.options) << outcome.message;
  const Options& options = *outcome.options;
  ASSERT_EQ(options.floppies.size(), 1u);
  EXPECT_EQ(options.floppies[0].drive, 'A');
  EXPECT_EQ(options.floppies[0].disks, (std::vector<std::string>{"d1", "d2", "d3"}));
  ASSERT_EQ(options.fixedDisks.size(), 1u);
  EXPECT_EQ(options.fixedDisks[0].folder, "pc");
  ASSERT_EQ(options.freeSpace.size(), 1u);
  EXPECT_EQ(options.freeSpace[0].drive, 'C');
  EXPECT_EQ(options.freeSpace[0].bytes, 1500u);
  EXPECT_EQ(options.setEnvironment.at(0).second, "Z:\\");
  EXPECT_EQ(options.unsetEnvironment.at(0), "COMSPEC");
  EXPECT_EQ(options.keyScript, "-");
  EXPECT_EQ(options.screenFile, "s.txt");
}

TEST(CommandLine, MistakesNameTheOptionAndExit64) {
  struct Case {
    std::vector<std::string> words;
    std::string mentions;
  };
  // Floppy and fixed drives share one set of letters, so A as both is a repeat; C and c are one
  // drive too. Twenty nines exceed the largest 64-bit number, 18446744073709551615, so that size
  // must be refused rather than wrapped.
  const Case cases[] = {
      {{"--floppy", "A=d1", "--hdd", "A=pc"}, "given twice"},
      {{"--floppy", "AB=d1"}, "--floppy"},
      {{"--hdd", "C"}, "e.g. --hdd C=pc/c"},
      {{"--cdrom", "D"}, "e.g. --cdrom D=cd.iso"},
      {{"--hdd", "C="}, "empty"},
      {{"--floppy", "A=d1,,d2"}, "empty folder"},
      {{"--hdd", "C=pc", "--free", "C=12k"}, "whole number"},
      {{"--hdd", "C=pc", "--free", "C=99999999999999999999"}, "too large"},
      {{"--hdd", "C=pc", "--free", "C=100", "--free", "c=200"}, "drive C: is given twice"},
      {{"--env", "=x"}, "NAME=VALUE"},
      {{"--no-such-option"}, "no-such-option"},
  };
  for (const auto& c : cases) {
    auto outcome = Parse(c.words);
    EXPECT_FALSE(outcome.options) << c.mentions;
    EXPECT_EQ(outcome.exitStatus, 64) << c.mentions;
    EXPECT_NE(outcome.message.find(c.mentions), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("Try 'kt-install --help' for more information."), std::string::npos);
  }
}

// Values are shown in messages, escaped: nothing typed reaches the terminal raw.
TEST(CommandLine, MessagesShowControlBytesEscaped) {
  // Besides ESC, the values carry BEL (0x07) and 0x9b, the one-byte form of ESC [ on some
  // terminals.
  const std::vector<std::string> lines[] = {
      {"--floppy", "\x1b]0;title\x07"},
      {"--hdd", "C=pc", "--free", "C=1\x1b\x9b"},
      {"--no-such\x1b[31m"},
      {"--env", "=\x1b[5n"},
      {"--clock", "1994\x1b[2J"},
  };
  for (const auto& words : lines) {
    auto outcome = Parse(words);
    EXPECT_EQ(outcome.exitStatus, 64);
    // Only newline and 0x20 to 0x7e may pass, so 0x9b has to be escaped as well.
    for (unsigned char c : outcome.message)
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f && c < 0x80)) << outcome.message;
    // Dropping the byte would pass the loop above; the message must still show what was typed.
    EXPECT_NE(outcome.message.find("\\x1b"), std::string::npos) << outcome.message;
  }
}

// --clock wins over SOURCE_DATE_EPOCH; a clock DOS cannot hold is one
// line, whichever gave it.
TEST(CommandLine, TheClock) {
  setenv("SOURCE_DATE_EPOCH", "760000000", 1);
  // A failed ASSERT leaves the test at once; the destructor still clears the variable, which later
  // tests in this process would otherwise read.
  struct Unset {
    ~Unset() { unsetenv("SOURCE_DATE_EPOCH"); }
  } unset;
  auto fromEnvironment = Parse({});
  ASSERT_TRUE(fromEnvironment.options) << fromEnvironment.message;
  EXPECT_TRUE(fromEnvironment.options->clock.fixed);
  // Seconds since 1970 in UTC: 760000000 is 1994-01-31T07:06:40.
  EXPECT_EQ(fromEnvironment.options->clock.hostTime, 760000000);
  auto fromOption = Parse({"--clock", "1994-06-01T09:30:00"});
  ASSERT_TRUE(fromOption.options) << fromOption.message;
  EXPECT_TRUE(fromOption.options->clock.fixed == (platform::ClockTime{1994, 6, 1, 9, 30, 0}));
  // One second before the earliest time accepted.
  auto refused = Parse({"--clock", "1979-12-31T23:59:59"});
  EXPECT_EQ(refused.exitStatus, 64);
  // The whole text is compared, so a second line or an added hint would fail.
  EXPECT_EQ(refused.message,
            "kt-install: --clock 1979-12-31T23:59:59: DOS's clock holds 1980-01-01T00:00:00 to "
            "2107-12-31T23:59:59\n");
  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  refused = Parse({});
  EXPECT_EQ(refused.exitStatus, 64);
  EXPECT_EQ(
      refused.message,
      "kt-install: SOURCE_DATE_EPOCH=yesterday: expected a whole number of seconds since 1970-01-01 UTC\n");
  // With neither source given, the clock must not be fixed. The guard's second unsetenv does no
  // harm, since removing an absent name succeeds.
  unsetenv("SOURCE_DATE_EPOCH");
  auto host = Parse({});
  ASSERT_TRUE(host.options);
  EXPECT_FALSE(host.options->clock.fixed);
}

// Help also comes back without options, so a caller must tell it from a mistake by the exit
// status, 0 against 64.
TEST(CommandLine, HelpExplainsWithExamples) {
  auto outcome = Parse({"--help"});
  EXPECT_FALSE(outcome.options);
  EXPECT_EQ(outcome.exitStatus, 0);
  for (const char* word : {"--floppy", "--hdd", "--free", "--keys", "--record", "Example"})
    EXPECT_NE(outcome.message.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace kt::app
