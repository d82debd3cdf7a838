// Bash completion as installed: the function bash runs for kt-install
// completes its options (those its --help lists), drive letters and the
// folders and images after "L=" and a floppy drive's commas.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "install/install_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("bash")) GTEST_SKIP() << "needs bash";
    ShellResult install = RunShell("cmake --install " + Quote(BuildDir().string()) + " --prefix " +
                                   Quote(prefix.path().string()));
    ASSERT_EQ(install.status, 0) << install.output;
    ASSERT_TRUE(fs::is_regular_file(script)) << script;
    ShellResult made = RunShell("cd " + Quote(work.path().string()) +
                                " && mkdir -p pc/c set && : >pc.img && : >disk1.img && : >disk2.img");
    ASSERT_EQ(made.status, 0) << made.output;
  }

  // Runs bash with the installed completion loaded and the programs on PATH.
  ShellResult Bash(const std::string& commands) {
    return RunShell("cd " + Quote(work.path().string()) + " && PATH=" + Quote(bin.string()) +
                    ":\"$PATH\" bash --norc --noprofile -c " +
                    Quote("source " + Quote(script.string()) + "\n" + commands));
  }

  // What bash offers for the line, cursor at its end, as a set.
  std::set<std::string> Offered(const std::string& line) {
    // COMP_WORDS as bash splits the line, at blanks and at its word breaks.
    ShellResult run =
        Bash("line=" + Quote(line) +
             "\n"
             "COMP_LINE=$line; COMP_POINT=${#line}\n"
             "words=(); word=''\n"
             "for ((k = 0; k < ${#line}; k++)); do c=${line:k:1}\n"
             "  if [[ $c == ' ' ]]; then [[ -n $word ]] && words+=(\"$word\"); word=''\n"
             "  elif [[ $COMP_WORDBREAKS == *\"$c\"* ]]; then [[ -n $word ]] && words+=(\"$word\");"
             " words+=(\"$c\"); word=''\n"
             "  else word+=$c; fi; done\n"
             "words+=(\"$word\")\n"
             "COMP_WORDS=(\"${words[@]}\"); COMP_CWORD=$((${#words[@]} - 1))\n"
             "_kt_install\n"
             "printf '%s\\n' \"${COMPREPLY[@]}\"");
    EXPECT_EQ(run.status, 0) << run.output;
    std::set<std::string> offered;
    std::istringstream lines(run.output);
    for (std::string item; std::getline(lines, item);)
      if (!item.empty()) offered.insert(item);
    return offered;
  }

  TempDir prefix, work;
  fs::path bin = prefix / "bin";
  fs::path script = prefix / "share/bash-completion/completions/kt-install";
};

TEST_F(ShellCompletion, IsBashsForTheProgram) {
  ShellResult shown = Bash("complete -p kt-install");
  EXPECT_EQ(shown.output, "complete -F _kt_install kt-install\n");
}

TEST_F(ShellCompletion, OptionsAreThoseTheHelpLists) {
  ShellResult help = RunShell(Quote((bin / "kt-install").string()) + " --help | grep -o -- '--[a-z][a-z-]*'");
  std::set<std::string> listed;
  std::istringstream lines(help.output);
  for (std::string option; std::getline(lines, option);) listed.insert(option);
  ASSERT_TRUE(listed.count("--floppy") && listed.count("--hdd") && listed.count("--keys")) << help.output;
  EXPECT_EQ(Offered("kt-install --"), listed);
  EXPECT_EQ(Offered("kt-install --fl"), (std::set<std::string>{"--floppy"}));
  EXPECT_EQ(Offered("kt-install --hdd C=pc/c --sc"), (std::set<std::string>{"--screen"}));
}

TEST_F(ShellCompletion, DriveLettersThenFoldersAndImages) {
  using Set = std::set<std::string>;
  Set hardDisks;
  for (char letter = 'C'; letter <= 'Y'; ++letter) hardDisks.insert(std::string{letter, '='});
  const struct {
    const char* line;
    Set offered;  // as bash puts them in place of the word after its last "="
  } kCases[] = {
      {"kt-install --floppy ", {"A=", "B="}},
      {"kt-install --hdd ", hardDisks},
      {"kt-install --hdd c", {"C="}},
      {"kt-install --cdrom D", {"D="}},
      {"kt-install --hdd C=p", {"pc.img", "pc/"}},
      {"kt-install --hdd C=pc/", {"pc/c/"}},
      {"kt-install --floppy A=d", {"disk1.img", "disk2.img"}},
      {"kt-install --floppy A=disk1.img,d", {"disk1.img,disk1.img", "disk1.img,disk2.img"}},
      {"kt-install --floppy=A=disk2", {"disk2.img"}},
      {"kt-install --snap-dir ", {"pc/", "set/"}},
      {"kt-install --keys disk", {"disk1.img", "disk2.img"}},
      {"kt-install --free C=", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Offered(c.line), c.offered) << c.line;
}

}  // namespace
}  // namespace kt::test
