// The LHA family reader against real archives: written at test time by the
// jLHA library (through a small Java program) and by jlha, read back byte
// for byte; self-extractors, damage, truncation and files that are no LHA.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/crc.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;
using platform::MemberInfo;
using platform::ReadStatus;

const char kJar[] = "/usr/share/java/jlha.jar";

class MemorySource : public platform::ArchiveSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override {
    got = 0;
    if (offset >= bytes_.size()) return 0;
    got = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(data, bytes_.data() + offset, got);
    return 0;
  }

 private:
  std::string bytes_;
};

struct Member {
  MemberInfo info;
  std::string data;
  ReadStatus status = ReadStatus::kOk;  // of its data
};

struct Listing {
  std::vector<Member> members;
  ReadStatus end = ReadStatus::kEnd;  // what the last Next said
};

// Every member and its data, read chunk bytes at a time; nullopt when the
// bytes are not taken for an LHA archive.
std::optional<Listing> ReadAll(const std::string& bytes, std::size_t chunk = 4096) {
  MemorySource source(bytes);
  auto reader = platform::OpenLhaArchive(source);
  if (!reader) return std::nullopt;
  Listing listing;
  std::string buffer(chunk, '\0');
  for (int count = 0; count < 1000; ++count) {
    Member member;
    listing.end = reader->Next(member.info);
    if (listing.end != ReadStatus::kOk) return listing;
    for (;;) {
      std::size_t got = 0;
      member.status = reader->ReadData(buffer.data(), buffer.size(), got);
      if (member.status != ReadStatus::kOk || got == 0) break;
      member.data.append(buffer.data(), got);
      if (member.data.size() > member.info.size) break;
    }
    listing.members.push_back(std::move(member));
  }
  ADD_FAILURE() << "no end after 1000 members";
  return listing;
}

int RunQuiet(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) { return RunQuiet("command -v " + name) == 0; }

// A deterministic byte source: text that compresses, bytes that do not.
std::string TextOf(std::size_t size) {
  std::string text;
  for (unsigned line = 0; text.size() < size; ++line)
    text += "Line " + std::to_string(line * 7919 % 1000) + ": the ledger balances at " +
            std::to_string(line * 31 % 97) + " units\r\n";
  text.resize(size);
  return text;
}

// Writes archives through jLHA from a job file: "archive OUT LEVEL" starts
// one, each "entry" line adds NAME METHOD SOURCE MILLIS ATTRIBUTE OS EXTRA
// ('-' for none; EXTRA is one extended header in hex).
const char kMakerSource[] = R"(
import jp.gr.java_conf.dangan.util.lha.*;
import java.io.*;
import java.nio.file.*;
import java.util.*;

public class Make {
  static class Header extends LhaHeader {
    byte[] extra;
    Header(String name, Date when) { super(name, when); }
    void attribute(int value) { setLevel0DosAttribute((byte) value); }
    @Override protected byte[][] exportExtendHeaders(String encoding) throws UnsupportedEncodingException {
      byte[][] own = super.exportExtendHeaders(encoding);
      if (extra == null) return own;
      byte[][] all = Arrays.copyOf(own, own.length + 1);
      all[own.length] = extra;
      return all;
    }
  }
  public static void main(String[] args) throws Exception {
    LhaOutputStream out = null;
    int level = 0;
    for (String line : Files.readAllLines(Paths.get(args[0]))) {
      String[] f = line.split("\t");
      if (f[0].equals("archive")) {
        if (out != null) out.close();
        out = new LhaOutputStream(new FileOutputStream(f[1]));
        level = Integer.parseInt(f[2]);
        continue;
      }
      Header h = new Header(f[1], new Date(Long.parseLong(f[4])));
      h.setHeaderLevel(level);
      h.setCompressMethod(f[2]);
      if (!f[5].equals("-")) h.attribute(Integer.parseInt(f[5]));
      if (!f[6].equals("-")) h.setOSID((byte) f[6].charAt(0));
      if (!f[7].equals("-")) h.extra = new java.math.BigInteger(f[7], 16).toByteArray();
      out.putNextEntry(h);
      if (!f[3].equals("-")) out.write(Files.readAllBytes(Paths.get(f[3])));
      out.closeEntry();
    }
    if (out != null) out.close();
  }
}
)";

struct Entry {
  std::string name;
  std::string method;
  std::string source = "-";           // a file in the work folder
  long long millis = 794059200000LL;  // 1995-03-01, within what DOS dates hold
  std::string attribute = "-";
  std::string os = "-";
  std::string extra = "-";
};

struct JavaArchive {
  std::string file;
  int level = 0;
  std::vector<Entry> entries;
};

class LhaArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir();
    WriteFile(*work_ / "text.txt", TextOf(150000));
    WriteFile(*work_ / "noise.bin", NoiseOf(3000, 7));
    WriteFile(*work_ / "empty", "");
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }

  void SetUp() override {
    if (!fs::exists(kJar) || !HaveTool("javac") || !HaveTool("java"))
      GTEST_SKIP() << "needs default-jdk-headless and libjlha-java";
  }

  static std::string In(const std::string& name) { return (*work_ / name).string(); }
  static std::string Bytes(const std::string& name) { return ReadFile(*work_ / name); }

  // Builds the archives through jLHA.
  static void MakeWithJava(const std::vector<JavaArchive>& archives, const std::string& environment = "") {
    const std::string dir = work_->path().string();
    if (!fs::exists(*work_ / "Make.class")) {
      WriteFile(*work_ / "Make.java", kMakerSource);
      ASSERT_EQ(RunQuiet("cd " + dir + " && javac -cp " + kJar + " Make.java"), 0);
    }
    std::string jobs;
    for (const auto& archive : archives) {
      jobs += "archive\t" + In(archive.file) + "\t" + std::to_string(archive.level) + "\n";
      for (const auto& e : archive.entries)
        jobs += "entry\t" + e.name + "\t" + e.method + "\t" + (e.source == "-" ? "-" : In(e.source)) + "\t" +
                std::to_string(e.millis) + "\t" + e.attribute + "\t" + e.os + "\t" + e.extra + "\n";
    }
    WriteFile(*work_ / "jobs", jobs);
    ASSERT_EQ(RunQuiet("cd " + dir + " && " + environment + " java -cp " + kJar + ":. Make jobs"), 0);
  }

  static TempDir* work_;
};

TempDir* LhaArchiveTest::work_ = nullptr;

// Level 0 and 1 headers sum their bytes after the first two into the second.
void FixLevel01Checksum(std::string& bytes, std::size_t at) {
  const std::size_t total = static_cast<unsigned char>(bytes[at]) + 2u;
  unsigned sum = 0;
  for (std::size_t k = at + 2; k < at + total; ++k) sum += static_cast<unsigned char>(bytes[k]);
  bytes[at + 1] = static_cast<char>(sum & 0xFF);
}

// liblhasa gives all-capital names of DOS archives in lower case.
std::string Lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void ExpectMember(const Member& member, const std::string& name, const std::string& data) {
  EXPECT_EQ(Lower(member.info.storedName), Lower(name));
  EXPECT_EQ(member.status, ReadStatus::kOk) << name;
  EXPECT_EQ(member.info.size, data.size()) << name;
  EXPECT_TRUE(member.data == data) << name << ": " << member.data.size() << " bytes differ from "
                                   << data.size();
}

TEST_F(LhaArchiveTest, EveryMethodAndHeaderLevelReadsBackByteForByte) {
  const std::vector<std::string> methods = {"-lh0-", "-lh1-", "-lh4-", "-lh5-",
                                            "-lh6-", "-lh7-", "-lzs-", "-lz5-"};
  std::vector<JavaArchive> archives;
  for (int level = 0; level <= 3; ++level) {
    for (const auto& method : methods) {
      if (level == 3 && method != "-lh5-") continue;
      archives.push_back({method.substr(1, 3) + "-" + std::to_string(level) + ".lzh",
                          level,
                          {{"TEXT.TXT", method, "text.txt"},
                           {"NOISE.BIN", method, "noise.bin"},
                           {"EMPTY", method, "empty"}}});
    }
  }
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(archives));
  for (const auto& archive : archives) {
    SCOPED_TRACE(archive.file);
    const auto listing = ReadAll(Bytes(archive.file));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->end, ReadStatus::kEnd);
    ASSERT_EQ(listing->members.size(), 3u);
    ExpectMember(listing->members[0], "TEXT.TXT", Bytes("text.txt"));
    EXPECT_EQ(listing->members[0].info.method, archive.entries[0].method);
    ExpectMember(listing->members[1], "NOISE.BIN", Bytes("noise.bin"));
    ExpectMember(listing->members[2], "EMPTY", "");
  }
}

// liblhasa has no decoder for the two methods only LHA's test releases
// wrote: they are refused by name, and the members after them still read.
TEST_F(LhaArchiveTest, MethodsWithoutDecoderAreUnsupportedByName) {
  ASSERT_NO_FATAL_FAILURE(
      MakeWithJava({{"lh2.lzh", 1, {{"A.TXT", "-lh2-", "text.txt"}, {"B.BIN", "-lh0-", "noise.bin"}}},
                    {"lh3.lzh", 2, {{"A.TXT", "-lh3-", "text.txt"}, {"B.BIN", "-lh0-", "noise.bin"}}}}));
  for (const std::string file : {"lh2.lzh", "lh3.lzh"}) {
    SCOPED_TRACE(file);
    const auto listing = ReadAll(Bytes(file));
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->members.size(), 2u);
    EXPECT_EQ(listing->members[0].status, ReadStatus::kUnsupported);
    EXPECT_EQ(listing->members[0].info.method, "-" + file.substr(0, 3) + "-");
    EXPECT_TRUE(listing->members[0].data.empty());
    ExpectMember(listing->members[1], "B.BIN", Bytes("noise.bin"));
    EXPECT_EQ(listing->end, ReadStatus::kEnd);
  }
}

TEST(LhaArchive, JlhaArchivesWithFoldersReadBack) {
  if (!HaveTool("jlha")) GTEST_SKIP() << "needs jlha-utils";
  TempDir tree;
  fs::create_directories(tree / "SUB" / "DEEP");
  WriteFile(tree / "SUB" / "DEEP" / "TEXT.TXT", TextOf(90000));
  WriteFile(tree / "NOISE.BIN", NoiseOf(5000, 3));
  // Options: default -lh5-, o6 and o7, z stores.
  for (const std::string options : {"a", "ao6", "ao7", "az"}) {
    SCOPED_TRACE(options);
    const fs::path archive = tree / ("out-" + options + ".lzh");
    ASSERT_EQ(RunQuiet("cd " + tree.path().string() + " && jlha " + options + " " + archive.string() +
                       " NOISE.BIN SUB"),
              0);
    const auto listing = ReadAll(ReadFile(archive), 1000);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->end, ReadStatus::kEnd);
    ASSERT_EQ(listing->members.size(), 4u);
    ExpectMember(listing->members[0], "NOISE.BIN", ReadFile(tree / "NOISE.BIN"));
    EXPECT_EQ(Lower(listing->members[1].info.storedName), "sub/");
    EXPECT_TRUE(listing->members[1].info.isDirectory);
    EXPECT_EQ(listing->members[1].info.method, "-lhd-");
    EXPECT_TRUE(listing->members[2].info.isDirectory);
    ExpectMember(listing->members[3], "SUB/DEEP/TEXT.TXT", ReadFile(tree / "SUB" / "DEEP" / "TEXT.TXT"));
    const std::string expected = options == "a"     ? "-lh5-"
                                 : options == "az"  ? "-lh0-"
                                 : options == "ao6" ? "-lh6-"
                                                    : "-lh7-";
    EXPECT_EQ(listing->members[3].info.method, expected);
  }
}

// The local time zone for one test, the one before restored after it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* before = std::getenv("TZ");
    hadOne_ = before != nullptr;
    if (hadOne_) before_ = before;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOne_) {
      setenv("TZ", before_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadOne_ = false;
  std::string before_;
};

// Level 0 and 1 store DOS local time as is, level 2 a Unix time that has to
// come out as the same local time; attributes from the level 0 byte or the
// MS-DOS extended header; Unix links and special files by their mode.
TEST_F(LhaArchiveTest, DatesAttributesAndEntryKinds) {
  const ScopedTimeZone zone("America/New_York");
  // 1994-06-15 13:45:30 in New York (summer time) is 17:45:30 UTC.
  const long long millis = 771702330000LL;
  const std::uint16_t date = (14 << 9) | (6 << 5) | 15;
  const std::uint16_t time = (13 << 11) | (45 << 5) | 15;
  Entry plain{"HIDDEN.TXT", "-lh5-", "text.txt", millis};
  Entry level0 = plain;
  level0.attribute = "35";  // archive, hidden, read-only
  Entry withDosHeader = plain;
  withDosHeader.extra = "40230000";
  Entry fifo{"fifo", "-lh0-", "-", millis, "-", "U", "50a411"};  // mode 010644
  Entry link{"lnk|target", "-lhd-", "-", millis, "-", "U", "50ffa1"};
  Entry dir{"DIR/", "-lhd-", "-", millis};
  ASSERT_NO_FATAL_FAILURE(MakeWithJava({{"meta0.lzh", 0, {level0, dir}},
                                        {"meta1.lzh", 1, {withDosHeader, dir, link}},
                                        {"meta2.lzh", 2, {withDosHeader, dir, link, fifo}}},
                                       "TZ=America/New_York"));
  for (const std::string file : {"meta0.lzh", "meta1.lzh", "meta2.lzh"}) {
    SCOPED_TRACE(file);
    const auto listing = ReadAll(Bytes(file));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->end, ReadStatus::kEnd);
    ASSERT_GE(listing->members.size(), 2u);
    const auto& first = listing->members[0];
    ExpectMember(first, "HIDDEN.TXT", Bytes("text.txt"));
    EXPECT_EQ(first.info.attributes, 0x03);
    EXPECT_EQ(first.info.dosDate, date);
    EXPECT_EQ(first.info.dosTime, time);
    EXPECT_FALSE(first.info.isDirectory || first.info.isLink || first.info.isSpecial);
    const auto& folder = listing->members[1].info;
    EXPECT_EQ(Lower(folder.storedName), "dir/");
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_EQ(folder.dosDate, date);
    if (listing->members.size() > 2) {
      const auto& symlink = listing->members[2];
      EXPECT_EQ(symlink.info.storedName, "lnk");
      EXPECT_TRUE(symlink.info.isLink);
      EXPECT_FALSE(symlink.info.isDirectory);
      EXPECT_EQ(symlink.status, ReadStatus::kOk);
    }
    if (listing->members.size() > 3) {
      EXPECT_EQ(listing->members[3].info.storedName, "fifo");
      EXPECT_TRUE(listing->members[3].info.isSpecial);
    }
  }
}

// Nothing here writes -lz4- or -pm0-: both store, so a stored level 0
// archive renamed to them is one.
TEST_F(LhaArchiveTest, StoredLArcAndPMarcMethodsRead) {
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(
      {{"stored.lzh", 0, {{"NOISE.BIN", "-lh0-", "noise.bin"}, {"TEXT.TXT", "-lh0-", "text.txt"}}}}));
  for (const std::string method : {"-lz4-", "-pm0-"}) {
    SCOPED_TRACE(method);
    std::string bytes = Bytes("stored.lzh");
    bytes.replace(2, 5, method);
    FixLevel01Checksum(bytes, 0);
    if (HaveTool("lhasa")) {
      WriteFile(*work_ / "renamed.lzh", bytes);
      EXPECT_EQ(RunQuiet("lhasa t " + In("renamed.lzh")), 0) << "lhasa disagrees";
    }
    const auto listing = ReadAll(bytes);
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->members.size(), 2u);
    EXPECT_EQ(listing->members[0].info.method, method);
    ExpectMember(listing->members[0], "NOISE.BIN", Bytes("noise.bin"));
    ExpectMember(listing->members[1], "TEXT.TXT", Bytes("text.txt"));
  }
}

std::string MzStub(std::size_t size, std::size_t claimedImage) {
  std::string stub = NoiseOf(size, 11);
  stub[0] = 'M';
  stub[1] = 'Z';
  const auto lastPage = static_cast<unsigned>(claimedImage % 512);
  const auto pages = static_cast<unsigned>((claimedImage + 511) / 512);
  stub[2] = static_cast<char>(lastPage & 0xFF);
  stub[3] = static_cast<char>(lastPage >> 8);
  stub[4] = static_cast<char>(pages & 0xFF);
  stub[5] = static_cast<char>(pages >> 8);
  return stub;
}

// A header's look-alike with a wrong sum, as a stub's own strings may hold.
void PlantDecoy(std::string& stub, std::size_t at) {
  std::string decoy = "\x1b\x00-lh5-" + std::string(13, '\x01') + "\x00\x05";
  decoy[1] = '\x55';
  stub.replace(at, decoy.size(), decoy);
}

TEST_F(LhaArchiveTest, SelfExtractorsAreFoundByContent) {
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(
      {{"sfx.lzh", 1, {{"TEXT.TXT", "-lh5-", "text.txt"}, {"NOISE.BIN", "-lh5-", "noise.bin"}}}}));
  const std::string archive = Bytes("sfx.lzh");
  std::string comStub = NoiseOf(4000, 5);
  comStub[0] = '\xE9';
  PlantDecoy(comStub, 1000);
  std::string lyingMz = MzStub(30000, 512);
  PlantDecoy(lyingMz, 700);
  std::string textThenArchive = TextOf(2000);
  struct Case {
    const char* what;
    std::string stub;
    bool found;
  };
  const std::vector<Case> cases = {
      {"MZ stub of 512 bytes", MzStub(512, 512), true},    {"MZ stub of 60 KB", MzStub(61000, 61000), true},
      {"MZ whose image size is wrong", lyingMz, true},     {".COM image", comStub, true},
      {"MZ stub past 64 KB", MzStub(70000, 70000), false}, {"text, then an archive", textThenArchive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto listing = ReadAll(c.stub + archive, 777);
    ASSERT_EQ(listing.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(listing->end, ReadStatus::kEnd);
    ASSERT_EQ(listing->members.size(), 2u);
    ExpectMember(listing->members[0], "TEXT.TXT", Bytes("text.txt"));
    ExpectMember(listing->members[1], "NOISE.BIN", Bytes("noise.bin"));
  }
}

TEST_F(LhaArchiveTest, DamageAndTruncationAreDamaged) {
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(
      {{"two0.lzh", 0, {{"TEXT.TXT", "-lh0-", "text.txt"}, {"NOISE.BIN", "-lh0-", "noise.bin"}}},
       {"two5.lzh", 2, {{"TEXT.TXT", "-lh5-", "text.txt"}, {"NOISE.BIN", "-lh5-", "noise.bin"}}},
       {"two7.lzh", 1, {{"TEXT.TXT", "-lh7-", "text.txt"}, {"NOISE.BIN", "-lh0-", "noise.bin"}}}}));
  for (const std::string file : {"two0.lzh", "two5.lzh", "two7.lzh"}) {
    const std::string good = Bytes(file);
    const auto whole = ReadAll(good);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->members.size(), 2u);
    struct Case {
      const char* what;
      std::string bytes;
      std::vector<ReadStatus> members;  // how each member's data reads
      ReadStatus end;
    };
    std::string flipped = good;
    flipped[good.size() / 4] = static_cast<char>(flipped[good.size() / 4] ^ 0x10);
    const std::size_t cut = good.find("NOISE.BIN") + 2;  // inside the second header
    const std::vector<Case> cases = {
        {"a flipped byte", flipped, {ReadStatus::kDamaged, ReadStatus::kOk}, ReadStatus::kEnd},
        {"cut inside the first member",
         good.substr(0, good.size() / 3),
         {ReadStatus::kDamaged},
         ReadStatus::kDamaged},
        {"cut inside the second header", good.substr(0, cut), {ReadStatus::kOk}, ReadStatus::kDamaged},
        {"cut inside the first header", good.substr(0, 30), {}, ReadStatus::kDamaged},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(file + ": " + c.what);
      const auto listing = ReadAll(c.bytes);
      ASSERT_TRUE(listing.has_value());
      EXPECT_EQ(listing->end, c.end);
      ASSERT_EQ(listing->members.size(), c.members.size());
      for (std::size_t k = 0; k < c.members.size(); ++k) {
        EXPECT_EQ(listing->members[k].status, c.members[k]) << "member " << k;
        EXPECT_LE(listing->members[k].data.size(), listing->members[k].info.size);
      }
    }
    // Skipped without a read, a member cut short still ends the headers.
    MemorySource source(good.substr(0, good.size() / 3));
    auto reader = platform::OpenLhaArchive(source);
    ASSERT_NE(reader, nullptr);
    MemberInfo info;
    EXPECT_EQ(reader->Next(info), ReadStatus::kOk);
    EXPECT_EQ(reader->Next(info), ReadStatus::kDamaged);
    EXPECT_EQ(reader->Next(info), ReadStatus::kDamaged);
    EXPECT_TRUE(reader->EndIsMissing());
  }
}

TEST_F(LhaArchiveTest, UnknownMethodIsUnsupportedAndSkipped) {
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(
      {{"patch.lzh", 0, {{"TEXT.TXT", "-lh5-", "text.txt"}, {"NOISE.BIN", "-lh0-", "noise.bin"}}}}));
  std::string bytes = Bytes("patch.lzh");
  bytes.replace(2, 5, "-lh9-");
  FixLevel01Checksum(bytes, 0);
  const auto listing = ReadAll(bytes);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->members.size(), 2u);
  EXPECT_EQ(listing->members[0].info.method, "-lh9-");
  EXPECT_EQ(listing->members[0].status, ReadStatus::kUnsupported);
  EXPECT_TRUE(listing->members[0].data.empty());
  ExpectMember(listing->members[1], "NOISE.BIN", Bytes("noise.bin"));
  EXPECT_EQ(listing->end, ReadStatus::kEnd);
}

TEST_F(LhaArchiveTest, HalfReadMemberIsSkippedByNext) {
  ASSERT_NO_FATAL_FAILURE(MakeWithJava(
      {{"half.lzh", 2, {{"TEXT.TXT", "-lh6-", "text.txt"}, {"NOISE.BIN", "-lh5-", "noise.bin"}}}}));
  const std::string bytes = Bytes("half.lzh");
  MemorySource source(bytes);
  auto reader = platform::OpenLhaArchive(source);
  ASSERT_NE(reader, nullptr);
  MemberInfo info;
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  std::string buffer(1000, '\0');
  std::size_t got = 0;
  ASSERT_EQ(reader->ReadData(buffer.data(), buffer.size(), got), ReadStatus::kOk);
  EXPECT_EQ(buffer.substr(0, got), Bytes("text.txt").substr(0, got));
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  EXPECT_EQ(info.storedName, "NOISE.BIN");
  std::string data;
  while (reader->ReadData(buffer.data(), buffer.size(), got) == ReadStatus::kOk && got > 0)
    data.append(buffer, 0, got);
  EXPECT_TRUE(data == Bytes("noise.bin"));
  EXPECT_EQ(reader->Next(info), ReadStatus::kEnd);
}

TEST(LhaArchive, OtherFilesAreNotLha) {
  std::string readme = "Kestrel Tallybook\r\nThe archives use -lh5- compression.\r\n" + TextOf(3000);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"a read-me text", readme},
      {"an empty file", ""},
      {"a few bytes", "MZ"},
      {"noise", NoiseOf(20000, 9)},
  };
  if (HaveTool("zip")) {
    TempDir dir;
    WriteFile(dir / "README.TXT", readme);
    ASSERT_EQ(RunQuiet("cd " + dir.path().string() + " && zip -q out.zip README.TXT"), 0);
    cases.push_back({"a ZIP", ReadFile(dir / "out.zip")});
  }
  for (const auto& [what, bytes] : cases) {
    MemorySource source(bytes);
    EXPECT_EQ(platform::OpenLhaArchive(source), nullptr) << what;
  }
}

}  // namespace
}  // namespace kt::test
