// The Debian package CPack makes: its control fields, the programs run from
// its files unpacked anywhere, and what lintian says of it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "install/install_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// lintian's tags this package keeps, and why.
const std::set<std::string> kAcceptedTags = {
    // The demo set's .DOC files are files on the emulated PC's floppies.
    "package-contains-documentation-outside-usr-share-doc",
    // "transfered" is the installer's own screen text, shown as the PC showed it.
    "spelling-error-in-binary",
    // CPack's strip keeps the compiler's .comment, which Debian's dh_strip drops: a few bytes.
    "binary-has-unneeded-section",
};

// The package the test run made (the fixture before these tests), or one
// made now when the tests run alone.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("dpkg-deb") || !HaveProgram("dpkg-shlibdeps")) return;
    package = FindPackage();
    if (!package.empty()) return;
    ShellResult made =
        RunShell("cpack -G DEB --config " + Quote((BuildDir() / "CPackConfig.cmake").string()) + " -B " +
                     Quote(KT_TEST_PACKAGE_DIR),
                 600);
    package = FindPackage();
    if (package.empty()) problem = made.output;
  }
  static fs::path FindPackage() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(KT_TEST_PACKAGE_DIR, ignored)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("kt-install_" KT_PROJECT_VERSION "_") && name.ends_with(".deb"))
        return entry.path();
    }
    return {};
  }
  void SetUp() override {
    if (!HaveProgram("dpkg-deb") || !HaveProgram("dpkg-shlibdeps"))
      GTEST_SKIP() << "dpkg-dev is not installed";
    ASSERT_FALSE(package.empty()) << "cpack made no package:\n" << problem;
  }
  std::string Field(const std::string& name) {
    ShellResult field = RunShell("dpkg-deb -f " + Quote(package.string()) + " " + name);
    EXPECT_EQ(field.status, 0) << field.output;
    return field.output;
  }

  static inline fs::path package;
  static inline std::string problem;
};

TEST_F(DebianPackage, DependsOnThePackagesOfTheLibrariesItLinks) {
  std::string depends = Field("Depends");
  for (const char* library :
       {"libc6 ", "libstdc\\+\\+6 ", "libncursesw6", "libarchive13", "liblhasa0", "libdsk4 ", "zlib1g "}) {
    EXPECT_TRUE(std::regex_search(depends, std::regex(library))) << library << " missing from " << depends;
  }
  EXPECT_EQ(Field("Version"), KT_PROJECT_VERSION "\n");
  EXPECT_EQ(Field("Package"), "kt-install\n");
}

TEST_F(DebianPackage, UnpackedAnywhereRunsItsVersionAndTheDemoInstallation) {
  TempDir root, work;
  ShellResult unpack = RunShell("dpkg -x " + Quote(package.string()) + " " + Quote(root.path().string()));
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  fs::path bin = root / "usr/bin";
  for (const std::string& program : kPrograms) {
    EXPECT_TRUE(fs::is_regular_file(root / ("usr/share/man/man1/" + program + ".1.gz"))) << program;
  }
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/bash-completion/completions/kt-install"));
  ShellResult version = RunShell(Quote((bin / "kt-install").string()) + " --version");
  EXPECT_EQ(version.output, "kt-install " KT_PROJECT_VERSION "\n");

  ShellResult run = InstallDemoFromPath(bin, work.path());
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectDemoInstalled(work / "kt-pc/C");
  ShellResult images = RunShell("cd " + Quote(work.path().string()) + " && " +
                                Quote((bin / "kt-make-demo-set").string()) + " --images .");
  ASSERT_EQ(images.status, 0) << images.output;
  EXPECT_EQ(fs::file_size(work / "disk3.img"), 1474560u);
}

TEST_F(DebianPackage, LintianFindsNothingButTheAcceptedTags) {
  if (!HaveProgram("lintian")) GTEST_SKIP() << "lintian is not installed";
  ShellResult lint = RunShell("lintian --tag-display-limit 0 -I " + Quote(package.string()), 300);
  std::istringstream lines(lint.output);
  const std::regex tag("^([EWIXP]): kt-install: ([a-z0-9+.-]+)");
  std::smatch found;
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_search(line, found, tag)) continue;
#ifndef KT_HARDENED
    // A Debug or instrumented build is made without Debian's hardening.
    if (found[2].str().starts_with("hardening-")) continue;
#endif
    EXPECT_TRUE(kAcceptedTags.count(found[2])) << line;
  }
  EXPECT_NE(lint.status, 2) << lint.output;  // lintian itself failed
}

}  // namespace
}  // namespace kt::test
