// The manual pages as man and lexgrog read them: clean, in the usual
// sections, naming the version and every option the program has.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "install/install_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

struct Page {
  std::string program;
  std::string binary;
};

const Page kPages[] = {{"kt-install", KT_INSTALL_BINARY},
                       {"kt-make-demo-set", KT_MAKE_DEMO_SET_BINARY},
                       {"kt-make-hdd-image", KT_MAKE_HDD_IMAGE_BINARY}};

fs::path Source(const Page& page) { return fs::path(KT_SOURCE_DIR) / "docs/man" / (page.program + ".1"); }

class ManualPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("man") || !HaveProgram("lexgrog")) GTEST_SKIP() << "man-db is not installed";
  }
};

TEST_F(ManualPages, RenderWithoutWarningsInTheUsualSections) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.program);
    // As lintian checks a page.
    ShellResult warnings =
        RunShell("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                 Quote(Source(page).string()) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.output, "");
    ShellResult text = RunShell("MANWIDTH=80 man -l -P cat " + Quote(Source(page).string()));
    ASSERT_EQ(text.status, 0) << text.output;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "FILES"}) {
      EXPECT_NE(text.output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
    ShellResult whatis = RunShell("lexgrog " + Quote(Source(page).string()));
    EXPECT_NE(whatis.output.find(": \"" + page.program + " - "), std::string::npos) << whatis.output;
  }
}

TEST_F(ManualPages, NameTheProjectVersion) {
  for (const Page& page : kPages) {
    std::string source = ReadFile(Source(page));
    EXPECT_NE(source.find("\"kt-install " KT_PROJECT_VERSION "\""), std::string::npos) << page.program;
  }
  ShellResult version = RunShell(Quote(KT_INSTALL_BINARY) + " --version");
  EXPECT_EQ(version.output, "kt-install " KT_PROJECT_VERSION "\n");
}

// Options added to a program without a word in its page fail here.
TEST_F(ManualPages, DescribeEveryOptionOfTheProgramsHelp) {
  const std::regex option("--[a-z][a-z0-9-]*");
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.program);
    ShellResult help = RunShell(Quote(page.binary) + " --help");
    std::set<std::string> options;
    for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end; it != end; ++it) {
      options.insert(it->str());
    }
    ASSERT_FALSE(options.empty()) << help.output;
    std::string source = ReadFile(Source(page));
    auto from = source.find(".SH OPTIONS");
    ASSERT_NE(from, std::string::npos);
    std::string described = source.substr(from, source.find(".SH", from + 1) - from);
    for (const std::string& name : options) {
      std::string escaped;
      for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(described.find(escaped), std::string::npos) << name << " is not under OPTIONS";
    }
  }
}

// The page covers the media the README covers, and every exit status of
// the README's table: a status or a kind of media added to the program
// and its README without a word in the page fails here.
TEST_F(ManualPages, TheInstallersPageHasEveryKindOfMediaAndExitStatus) {
  const std::string page = ReadFile(Source(kPages[0]));
  for (const char* kind : {"folder", "raw image", "ImageDisk", "Teledisk", "CopyQM", "ZIP", "7z", "ISO 9660",
                           "CD-ROM", "VHD", "FAT32", "qcow2"})
    EXPECT_NE(page.find(kind), std::string::npos) << kind << " is not in the page";

  const std::string readme = ReadFile(fs::path(KT_SOURCE_DIR) / "README.md");
  const auto table = readme.find("| status | the run ended |");
  ASSERT_NE(table, std::string::npos) << "the README's exit status table";
  const auto from = page.find(".SH EXIT STATUS");
  ASSERT_NE(from, std::string::npos);
  const std::string described = page.substr(from, page.find(".SH", from + 1) - from);
  const std::regex row("\\n\\| ([0-9]+(\\+N)?) \\|");
  const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
  int statuses = 0;
  for (std::sregex_iterator it(rows.begin(), rows.end(), row), end; it != end; ++it, ++statuses) {
    std::string status = (*it)[1].str();
    // ".B 64", or ".BR 128+ \fIN\fP".
    std::string shown =
        status.back() == 'N' ? ".BR " + status.substr(0, status.size() - 1) + " " : ".B " + status + "\n";
    EXPECT_NE(described.find(shown), std::string::npos) << "exit status " << status;
  }
  EXPECT_GE(statuses, 9) << rows;
}

}  // namespace
}  // namespace kt::test
