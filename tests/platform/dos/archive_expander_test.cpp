// Expanding archives that zip, jlha and bsdtar made: plain and behind a stub,
// refused members, damaged data, a full disk, and files that are no archive.
#include "platform/archives/archive_expander.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/dos/archive_test_fixtures.h"
#include "support/shared_samples.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;
using platform::ExpandArchive;
using platform::ExpandOutcome;
using platform::Progress;

struct Expansion {
  ExpandOutcome outcome;
  std::string tty;
  std::vector<Progress> progress;
};

Expansion Expand(const fs::path& archive, RecordingSink& sink) {
  Expansion result;
  result.outcome = ExpandHostFile(
      archive, sink, [&](std::string_view text) { result.tty += text; },
      [&](const Progress& p) { result.progress.push_back(p); });
  return result;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void ExpectDosLines(const std::string& tty) {
  std::istringstream lines(tty);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty()) << "a line end without its CR:\n" << tty;
    EXPECT_EQ(line.back(), '\r') << line;
    EXPECT_LE(line.size(), 80u) << line;  // 79 and the CR
  }
  EXPECT_TRUE(tty.empty() || tty.ends_with("\r\n"));
}

std::string Flipped(std::string bytes, std::size_t at, std::size_t count) {
  for (std::size_t k = at; k < at + count && k < bytes.size(); ++k)
    bytes[k] = static_cast<char>(bytes[k] ^ 0x55);
  return bytes;
}

// The same small application, packed each way a distribution set might be.
TEST(ArchiveExpander, ExpandsZipAndLhaPlainOrBehindAStub) {
  struct PackCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> pack;  // returns the archive
  };
  const PackCase cases[] = {
      {"zip",
       [](const fs::path& dir) {
         Shell(dir / "src", "zip -r ../a.zip .");
         return dir / "a.zip";
       }},
      {"zip behind a stub, offsets fixed",
       [](const fs::path& dir) {
         Shell(dir / "src", "zip -r ../a.zip .");
         Prepend(MzStub(), dir / "a.zip", dir / "sfx.exe");
         Shell(dir, "zip -A sfx.exe");
         return dir / "sfx.exe";
       }},
      {"zip behind a stub, offsets not fixed",
       [](const fs::path& dir) {
         Shell(dir / "src", "zip -r ../a.zip .");
         Prepend(MzStub(700), dir / "a.zip", dir / "sfx.exe");
         return dir / "sfx.exe";
       }},
      {"lha",
       [](const fs::path& dir) {
         Shell(dir / "src", "jlha a ../a.lzh KT.BAT readme.txt BIG.TXT DATA");
         return dir / "a.lzh";
       }},
      {"lha behind a stub",
       [](const fs::path& dir) {
         Shell(dir / "src", "jlha a ../a.lzh KT.BAT readme.txt BIG.TXT DATA");
         Prepend(MzStub(), dir / "a.lzh", dir / "sfx.exe");
         return dir / "sfx.exe";
       }},
  };
  std::string binary;
  for (int k = 0; k < 256; ++k) binary.push_back(static_cast<char>(k));
  const std::string big = NumberText(600000, 1);

  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "src" / "DATA");
    fs::create_directories(dir / "out");
    WriteFile(dir / "src" / "KT.BAT", "@ECHO OFF\r\nECHO KT\r\n");
    WriteFile(dir / "src" / "readme.txt", "lower-case on the host\r\n");
    WriteFile(dir / "src" / "BIG.TXT", big);
    WriteFile(dir / "src" / "DATA" / "CUST.DBF", binary);
    fs::path archive = c.pack(dir.path());

    RecordingSink sink(dir / "out");
    Expansion x = Expand(archive, sink);

    EXPECT_TRUE(x.outcome.isArchive);
    EXPECT_TRUE(x.outcome.complete) << x.tty;
    using Files = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(FilesBeneath(dir / "out"), (Files{{"BIG.TXT", big},
                                                {"DATA/CUST.DBF", binary},
                                                {"KT.BAT", "@ECHO OFF\r\nECHO KT\r\n"},
                                                {"README.TXT", "lower-case on the host\r\n"}}));
    EXPECT_NE(x.tty.find("  Inflating: KT.BAT\r\n"), std::string::npos) << x.tty;
    EXPECT_NE(x.tty.find("   Creating: DATA\r\n"), std::string::npos) << x.tty;
    EXPECT_NE(x.tty.find("  Inflating: DATA\\CUST.DBF\r\n"), std::string::npos) << x.tty;
    EXPECT_TRUE(x.tty.ends_with("    4 file(s) expanded\r\n")) << x.tty;
    ExpectDosLines(x.tty);
    auto mkdir = std::find(sink.calls.begin(), sink.calls.end(), "mkdir DATA");
    auto begin = std::find(sink.calls.begin(), sink.calls.end(), "begin DATA\\CUST.DBF");
    EXPECT_TRUE(mkdir < begin);

    std::vector<Progress> bigProgress;
    for (const Progress& p : x.progress) {
      if (p.file == "BIG.TXT") bigProgress.push_back(p);
    }
    ASSERT_GE(bigProgress.size(), 3u);  // a start, some on the way, the end
    for (std::size_t k = 1; k < bigProgress.size(); ++k) {
      EXPECT_GE(bigProgress[k].done, bigProgress[k - 1].done);
    }
    EXPECT_TRUE(bigProgress.back().finished);
    EXPECT_EQ(bigProgress.back().done, big.size());
    EXPECT_EQ(bigProgress.back().total, big.size());
  }
}

// Each archive holds GOOD.TXT and one member that must not be written.
TEST(ArchiveExpander, RefusesMembersThatDoNotBelongInTheDirectory) {
  struct RefusalCase {
    const char* command;  // run in src, makes ../bad.zip or ../bad.lzh
    const char* archive;
    const char* message;
  };
  const RefusalCase cases[] = {
      {"cd sub && zip ../../bad.zip GOOD.TXT ../ESC.TXT", "bad.zip",
       "Refused: ..\\ESC.TXT (outside this directory)"},
      {"bsdtar --format zip -P -cf ../bad.zip GOOD.TXT \"$PWD/ESC.TXT\"", "bad.zip",
       "ESC.TXT (outside this directory)"},
      {"zip ../bad.zip GOOD.TXT C:FOO.TXT", "bad.zip", "Refused: C:FOO.TXT (outside this directory)"},
      {"zip -y ../bad.zip GOOD.TXT LINK.TXT", "bad.zip", "Refused: LINK.TXT (a link)"},
      {"zip ../bad.zip GOOD.TXT CON.TXT", "bad.zip", "Refused: CON.TXT (a device name)"},
      {"zip ../bad.zip GOOD.TXT longfilename.txt", "bad.zip", "Refused: longfilename.txt (not a DOS name)"},
      {"zip ../bad.zip GOOD.TXT && zip -P pw ../bad.zip ESC.TXT", "bad.zip", "Refused: ESC.TXT (encrypted)"},
      {"jlha a ../bad.lzh GOOD.TXT longfilename.txt", "bad.lzh",
       "Refused: longfilename.txt (not a DOS name)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    fs::create_directories(dir / "src" / "sub");
    fs::create_directories(dir / "out");
    for (const char* name :
         {"GOOD.TXT", "sub/GOOD.TXT", "ESC.TXT", "C:FOO.TXT", "CON.TXT", "longfilename.txt"}) {
      WriteFile(dir / "src" / name, "text\r\n");
    }
    fs::create_symlink("GOOD.TXT", dir / "src" / "LINK.TXT");
    Shell(dir / "src", c.command);

    RecordingSink sink(dir / "out");
    Expansion x = Expand(dir / c.archive, sink);

    EXPECT_TRUE(x.outcome.isArchive);
    EXPECT_FALSE(x.outcome.complete);
    EXPECT_NE(x.tty.find(std::string(c.message) + "\r\n"), std::string::npos) << x.tty;
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin GOOD.TXT", "commit"}));
    EXPECT_TRUE(x.tty.ends_with("    1 file(s) expanded\r\n")) << x.tty;
    ExpectDosLines(x.tty);
  }
}

// A.TXT, then BIG.TXT (whose data the damage or the full disk hits), then C.TXT.
TEST(ArchiveExpander, StopsAtDamagedDataOrAFullDiskLeavingNoPartialFile) {
  struct DamageCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> damage;
    std::size_t budget;
    const char* message;
  };
  auto zipped = [](const fs::path& dir) {
    Shell(dir / "src", "zip ../d.zip A.TXT BIG.TXT C.TXT");
    return ReadFile(dir / "d.zip");
  };
  auto lhaed = [](const fs::path& dir) {
    Shell(dir / "src", "jlha a ../d.lzh A.TXT BIG.TXT C.TXT");
    return ReadFile(dir / "d.lzh");
  };
  const DamageCase cases[] = {
      {"zip, bytes flipped in compressed data",
       [&](const fs::path& dir) {
         std::string bytes = zipped(dir);
         WriteFile(dir / "x.zip", Flipped(bytes, bytes.size() / 2, 16));
         return dir / "x.zip";
       },
       SIZE_MAX, "Archive is damaged"},
      {"zip, truncated",
       [&](const fs::path& dir) {
         WriteFile(dir / "x.zip", zipped(dir).substr(0, 60000));
         return dir / "x.zip";
       },
       SIZE_MAX, "Archive is damaged"},
      {"zip behind a stub, truncated",
       [&](const fs::path& dir) {
         WriteFile(dir / "x.exe", (MzStub() + zipped(dir)).substr(0, 60000));
         return dir / "x.exe";
       },
       SIZE_MAX, "Archive is damaged"},
      {"lha, bytes flipped in compressed data",
       [&](const fs::path& dir) {
         std::string bytes = lhaed(dir);
         WriteFile(dir / "x.lzh", Flipped(bytes, bytes.size() / 2, 16));
         return dir / "x.lzh";
       },
       SIZE_MAX, "Archive is damaged"},
      {"lha, truncated",
       [&](const fs::path& dir) {
         WriteFile(dir / "x.lzh", lhaed(dir).substr(0, 60000));
         return dir / "x.lzh";
       },
       SIZE_MAX, "Archive is damaged"},
      {"zip, disk full",
       [&](const fs::path& dir) {
         zipped(dir);
         return dir / "d.zip";
       },
       100000, "Disk full"},
      {"lha, disk full",
       [&](const fs::path& dir) {
         lhaed(dir);
         return dir / "d.lzh";
       },
       100000, "Disk full"},
  };
  const std::string first = NumberText(600, 2);
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    WriteFile(dir / "src" / "A.TXT", first);
    WriteFile(dir / "src" / "BIG.TXT", NumberText(300000, 3));
    WriteFile(dir / "src" / "C.TXT", NumberText(3000, 4));
    fs::path archive = c.damage(dir.path());

    RecordingSink sink(dir / "out", c.budget);
    Expansion x = Expand(archive, sink);

    EXPECT_TRUE(x.outcome.isArchive);
    EXPECT_FALSE(x.outcome.complete);
    EXPECT_NE(x.tty.find(std::string("  Inflating: BIG.TXT\r\n") + c.message + "\r\n"), std::string::npos)
        << x.tty;
    using Files = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(FilesBeneath(dir / "out"), (Files{{"A.TXT", first}}));
    EXPECT_TRUE(Contains(sink.calls, "abandon"));
    EXPECT_FALSE(Contains(sink.calls, "begin C.TXT"));
    ExpectDosLines(x.tty);
  }
}

// DOS takes "NOTES." as NOTES; every format may store the dot.
TEST(ArchiveExpander, MemberNamesEndingInADotHaveAnEmptyExtension) {
  for (const char* command : {"zip -q ../a NOTES. DATA./X.", "jlha aq ../a NOTES. DATA./X.",
                              "arj a -r ../a NOTES. DATA./X. >/dev/null"}) {
    SCOPED_TRACE(command);
    TempDir dir;
    WriteFile(dir / "src" / "NOTES.", "notes\r\n");
    WriteFile(dir / "src" / "DATA." / "X.", "x\r\n");
    Shell(dir / "src", command);
    fs::path archive;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().stem() == "a") archive = entry.path();
    fs::create_directory(dir / "out");
    RecordingSink sink(dir / "out");
    Expansion x = Expand(archive, sink);
    EXPECT_TRUE(x.outcome.complete) << x.tty;
    using Files = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(FilesBeneath(dir / "out"), (Files{{"DATA/X", "x\r\n"}, {"NOTES", "notes\r\n"}}));
  }
}

// A PMarc 2 archive and its self-extractor name their member "gpl-2.".
TEST(ArchiveExpander, PmarcMemberWithATrailingDotExpandsAsLhasaExpandsIt) {
  const fs::path corpus = SharedSamples() / "corpus" / "archives";
  if (!fs::exists(corpus / "pmarc2-pm2.pma")) KT_WITHOUT_SAMPLE("no corpus at " << corpus);
  for (const char* name : {"pmarc2-pm2.pma", "pmarc2-sfx.com"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::create_directory(dir / "lhasa");
    fs::create_directory(dir / "out");
    Shell(dir / "lhasa", "lhasa xq '" + (corpus / name).string() + "'");
    RecordingSink sink(dir / "out");
    Expansion x = Expand(corpus / name, sink);
    EXPECT_TRUE(x.outcome.complete) << x.tty;
    auto files = FilesBeneath(dir / "out");
    ASSERT_EQ(files.size(), 1u) << x.tty;
    EXPECT_EQ(files[0].first, "GPL-2");
    EXPECT_EQ(files[0].second, ReadFile(dir / "lhasa" / "gpl-2.")) << "differs from lhasa's";
  }
}

TEST(ArchiveExpander, LeavesAFileThatIsNoArchiveAlone) {
  TempDir dir;
  WriteFile(dir / "PROGRAM.EXE", MzStub(2048) + NumberText(30000, 5));
  WriteFile(dir / "README.TXT", NumberText(5000, 6));
  WriteFile(dir / "EMPTY.EXE", "");
  for (const char* name : {"PROGRAM.EXE", "README.TXT", "EMPTY.EXE", "MISSING.EXE"}) {
    SCOPED_TRACE(name);
    RecordingSink sink(dir.path());
    Expansion x = Expand(dir / name, sink);
    EXPECT_FALSE(x.outcome.isArchive);
    EXPECT_EQ(x.tty, "");
    EXPECT_TRUE(sink.calls.empty());
  }
}

}  // namespace
}  // namespace kt::test
