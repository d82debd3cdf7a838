// The habits all three programs share with mtools and qemu-img, as a user
// meets them: --version and -V, -h and --help with status 0 and help
// wrapped to the terminal's width, and an unknown option named with the one
// that was probably meant.
#include <gtest/gtest.h>

#include <sstream>

#include "app/command_line_habits.h"
#include "app/demo_support.h"

namespace kt::test {
namespace {

// Each row drives one round of the three OptionHabits tests, which run the binary through the
// shell and compare exit status and text; the later tests call app::ClosestOption and
// app::WrapText directly. The name must match what the program prints about itself, because it is
// compared in the version line and the error text.
struct Program {
  const char* name;
  const char* binary;
  const char* misspelt;  // an option one or two letters off
  const char* meant;
};
constexpr Program kPrograms[] = {
    {"kt-install", KT_INSTALL_BINARY, "--flopy", "--floppy"},
    {"kt-make-demo-set", KT_MAKE_DEMO_SET_BINARY, "--imags", "--images"},
    {"kt-make-hdd-image", KT_MAKE_HDD_IMAGE_BINARY, "--fat31", "--fat32"},
};

std::string Binary(const Program& program) { return Quote(program.binary); }

TEST(OptionHabits, VersionAndHelpEndWithStatusZero) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    for (const char* flag : {"--version", "-V"}) {
      // Both streams are captured, so the exact comparison fails if anything besides the version
      // line is printed on either.
      ShellResult run = RunShell(Binary(program) + " " + flag + " 2>&1");
      EXPECT_EQ(run.status, 0) << flag;
      EXPECT_EQ(run.output, std::string(program.name) + " " KT_PROJECT_VERSION "\n") << flag;
    }
    for (const char* flag : {"--help", "-h"}) {
      // Standard error is dropped, so this passes only if the help goes to standard output.
      ShellResult run = RunShell(Binary(program) + " " + flag + " 2>/dev/null");
      EXPECT_EQ(run.status, 0) << flag;
      EXPECT_NE(run.output.find("--"), std::string::npos) << flag;
    }
  }
}

TEST(OptionHabits, HelpIsWrappedToTheTerminalOrEightyColumns) {
  for (const Program& program : kPrograms) {
    // Width 0 sets no COLUMNS, and the limit is then 80.
    for (int width : {0, 60, 120}) {
      SCOPED_TRACE(std::string(program.name) + " at " + std::to_string(width));
      std::string columns = width ? "COLUMNS=" + std::to_string(width) + " " : "";
      ShellResult run = RunShell(columns + Binary(program) + " --help </dev/null");
      ASSERT_EQ(run.status, 0);
      std::istringstream lines(run.output);
      const auto limit = static_cast<std::size_t>(width ? width : 80);
      for (std::string line; std::getline(lines, line);) {
        // Only a word longer than the room may stand out.
        if (line.size() > limit) {
          // The indent is skipped first, so an overlong line passes only as an indent and one
          // unbroken word; a later blank means it could have been broken there.
          EXPECT_EQ(line.find(' ', line.find_first_not_of(' ')), std::string::npos) << line;
        }
      }
    }
  }
}

TEST(OptionHabits, AnUnknownOptionIsNamedWithTheCloseOneAndWhereHelpIs) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // The order of redirections matters: standard error takes over the captured output before
    // standard output goes to /dev/null, so only the error text is compared.
    ShellResult run = RunShell(Binary(program) + " " + program.misspelt + " x 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.output, std::string(program.name) + ": unrecognized option '" + program.misspelt +
                              "'; did you mean " + program.meant + "?\nTry '" + program.name +
                              " --help' for more information.\n");
    ShellResult far = RunShell(Binary(program) + " --zzzzzzzz 2>&1 >/dev/null");
    EXPECT_EQ(far.status, 64);
    EXPECT_EQ(far.output, std::string(program.name) + ": unrecognized option '--zzzzzzzz'\nTry '" +
                              program.name + " --help' for more information.\n");
  }
}

// An empty closest means no suggestion. --rec is three letters short of --record, so only the
// beginning finds it; --he is two edits from both --hdd and --help, but begins only --help.
TEST(ClosestOption, IsTheOnlyOneBegunElseTheOnlyOneWithinTwoEdits) {
  const std::vector<std::string> known{"--floppy", "--free", "--hdd", "--help", "--keys", "--record"};
  const struct {
    const char* given;
    const char* closest;
  } cases[] = {
      {"--flopy", "--floppy"},
      {"--floppy=A=d", "--floppy"},
      {"--hd", "--hdd"},
      {"--rec", "--record"},
      {"--fre", "--free"},
      {"--he", "--help"},
      {"--hxld", ""},  // two edits from both --hdd and
                       // --help
      {"--zzzzzz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ClosestOption(c.given, known), c.closest) << c.given;
}

TEST(WrapText, BreaksLongLinesAtBlanksUnderTheOptionsText) {
  // The text starts after 23 characters and its first line reaches 48; " holding" would make it
  // 56, so it moves down, indented by 23.
  EXPECT_EQ(app::WrapText("  --floppy L=DISK      Drive L is a floppy drive holding the disks\n", 50),
            "  --floppy L=DISK      Drive L is a floppy drive\n"
            "                       holding the disks\n");
  // Text that starts far right goes on nearer the option.
  EXPECT_EQ(app::WrapText("  --floppy L=DISK      Drive L is a floppy drive\n", 40),
            "  --floppy L=DISK      Drive L is a\n      floppy drive\n");
  EXPECT_EQ(app::WrapText("Without drive options the program runs on a demo PC.\n", 30),
            "Without drive options the\nprogram runs on a demo PC.\n");
  EXPECT_EQ(app::WrapText("short\n\nlines stay\n", 30), "short\n\nlines stay\n");
  // The first word has 33 characters against a width of 10: it stays whole and the break comes at
  // the blank after it.
  EXPECT_EQ(app::WrapText("a-very-long-unbreakable-word-here and more\n", 10),
            "a-very-long-unbreakable-word-here\nand more\n");
}

}  // namespace
}  // namespace kt::test
