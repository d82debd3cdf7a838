// The ARJ reader and its decoders against archives that the real arj makes
// at test time: every method, self-extractors, damage, members it cannot
// decode, files of other formats, and hand-made hostile streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/arj_decoders.h"
#include "platform/archives/crc.h"
#include "support/test_support.h"

namespace kt::test::arj {
namespace {

namespace fs = std::filesystem;
using platform::ArchiveFormatReader;
using platform::MemberInfo;
using platform::OpenArjArchive;
using platform::ReadStatus;

// Serves a file to the reader with pread, which takes its own offset and leaves no file position
// behind. Reads may therefore come in any order, and ReadAt can be const.
class FileSource : public platform::ArchiveSource {
 public:
  // A failed open is not reported here. The descriptor stays at -1, so Size gives 0, ReadAt
  // returns its error code, and the destructor closes nothing.
  explicit FileSource(const fs::path& file) : fd_(open(file.c_str(), O_RDONLY)) {}
  ~FileSource() override {
    if (fd_ >= 0) close(fd_);
  }
  std::uint64_t Size() const override {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // A read that reaches past the end is no error: it returns 0 with got smaller than size, or got
  // 0 when offset is at or beyond the end. The caller must look at got as well as at the return
  // value.
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const override {
    got = 0;
    ssize_t n = pread(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) return 30;
    got = static_cast<std::size_t>(n);
    return 0;
  }

 private:
  int fd_;
};

// Gives the command's own exit code, or -1 when the shell did not exit normally, such as after a
// signal. A comparison with 0 therefore covers every kind of failure.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1") == 0; }

// GTEST_SKIP returns from the function it stands in, so this works only directly in a test body,
// and it belongs before any work that needs the tool.
#define REQUIRE_TOOL(tool, package)                                             \
  if (!Have(tool)) {                                                            \
    GTEST_SKIP() << tool << " missing: install the Debian package " << package; \
  }

// arj a, run inside folder so that member names are relative to it.
void MakeArj(const fs::path& folder, const fs::path& archive, const std::string& options,
             const std::string& files = ".") {
  // Options and files are left unquoted so that the shell splits them into several arguments, as
  // in "A.TXT B.TXT"; the paths are quoted and must hold no single quote. A failed assertion here
  // leaves only this helper, and the calling test runs on.
  ASSERT_EQ(Shell("cd '" + folder.string() + "' && arj a " + options + " -y '" + archive.string() + "' " +
                  files + " >/dev/null 2>&1"),
            0);
}

// The verdict of arj itself, used to confirm that an archive is good, or really damaged, before
// the reader is judged by it.
bool ArjTestPasses(const fs::path& archive) {
  return Shell("arj t -y '" + archive.string() + "' >/dev/null 2>&1") == 0;
}

// Text-like data: words from a vocabulary, so that matches come at every
// distance, with a stretch repeated from far back.
std::string Wordy(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so each seed gives the same text on
  // every platform. Distribution classes would not promise that, hence the plain remainders below.
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (int k = 0; k < 4000; ++k) {
    std::string word;
    // Word lengths run from 3 to 10 letters.
    for (int n = 3 + static_cast<int>(random() % 8); n > 0; --n)
      word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::string text;
  while (text.size() < size) {
    text += words[random() % words.size()];
    text += random() % 12 == 0 ? '\n' : ' ';
    // Repeats 2000 bytes that start 26000 before the end: at a size of 40000 it copies bytes 14000
    // to 15999, a match at distance 26000. The size test keeps the subtraction from going below
    // zero and is made first, so no random number is drawn for it while the text is short.
    if (text.size() > 30000 && random() % 5000 == 0) text += text.substr(text.size() - 26000, 2000);
  }
  // The loop ends on a whole word and usually overshoots; this cuts the text to the exact size
  // asked for.
  text.resize(size);
  return text;
}

// Random bytes hardly compress, which makes this the counterpart of Wordy: a decoder meets almost
// nothing but literals.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

struct Member {
  MemberInfo info;
  std::string data;
  // The result of the last ReadData call for this member. It keeps kOk when the data was not read
  // at all.
  ReadStatus status = ReadStatus::kOk;
};

struct Listing {
  std::vector<Member> members;
  // The status of the Next call that stopped the listing: kEnd after a proper end, another value
  // when a header could not be read.
  ReadStatus end = ReadStatus::kEnd;
  bool endMissing = false;
  // Returns the first member of that name, or null. The pointer leads into members, so it holds
  // only as long as the listing lives and is not changed.
  const Member* Find(const std::string& name) const {
    for (const Member& m : members)
      if (m.info.storedName == name) return &m;
    return nullptr;
  }
};

// Every member read whole, through buffers of changing sizes.
Listing ReadAll(ArchiveFormatReader& reader, bool readData = true) {
  // One byte, an odd size, the whole buffer and a tiny size take turns, so a decoder has to stop
  // and resume in the middle of matches and blocks. None may exceed the 65536 bytes of the buffer.
  // The turn is not reset between members, so they begin at different sizes.
  static const std::size_t kSizes[] = {1, 4093, 65536, 7};
  Listing listing;
  std::vector<char> buffer(65536);
  MemberInfo info;
  ReadStatus status;
  std::size_t turn = 0;
  while ((status = reader.Next(info)) == ReadStatus::kOk) {
    Member member;
    member.info = info;
    while (readData) {
      std::size_t got = 0;
      member.status = reader.ReadData(buffer.data(), kSizes[turn++ % 4], got);
      // A status of kOk with no bytes marks the end of the member. Bytes that come along with any
      // other status are not kept.
      if (member.status != ReadStatus::kOk || got == 0) break;
      member.data.append(buffer.data(), got);
      // Stops a decoder that would go on producing for ever, and reports it as a failure of its
      // own.
      if (member.data.size() > member.info.size) {
        ADD_FAILURE() << member.info.storedName << " yields more than its size";
        break;
      }
    }
    listing.members.push_back(std::move(member));
  }
  listing.end = status;
  listing.endMissing = reader.EndIsMissing();
  return listing;
}

// The source is declared before the reader and so outlives it, while the listing holds its own
// copies and may be returned. An unrecognised file is recorded as a failure and gives an empty
// listing, which lets the calling test go on.
Listing ReadArchive(const fs::path& archive) {
  FileSource source(archive);
  auto reader = OpenArjArchive(source);
  if (!reader) {
    ADD_FAILURE() << archive << " not recognised";
    return {};
  }
  return ReadAll(*reader);
}

std::string Bytes(const fs::path& file) { return ReadFile(file); }
void Put(const fs::path& file, const std::string& bytes) { WriteFile(file, bytes); }

// Low byte first. The cast to an unsigned byte comes before the widening because char may be
// signed: 0xEA would otherwise spread its sign bit over the high byte. Nothing checks the range,
// so both bytes must lie within the string.
std::uint16_t Le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1])
                                                                           << 8);
}
// The low half comes first: the bytes 01 00 02 00 give 0x00020001.
std::uint32_t Le32(const std::string& s, std::size_t at) {
  return Le16(s, at) | static_cast<std::uint32_t>(Le16(s, at + 2)) << 16;
}
// Overwrites four bytes in place, low byte first, so at + 4 must not exceed the length of the
// string.
void SetLe32(std::string& s, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) s[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

// Where each header of a plain archive starts (main header first) and where
// each member's data starts, walked independently of the reader.
struct Layout {
  // Entry 0 is the main header, which has no data; the header of the member at data[k] is
  // therefore headers[k + 1].
  std::vector<std::size_t> headers;
  std::vector<std::size_t> data;
};
// Follows the size fields from one header to the next and stops at a size of 0, the end marker.
// Neither ids nor CRCs are checked, so it suits only intact archives that start at offset 0.
Layout Walk(const std::string& archive) {
  Layout layout;
  std::size_t at = 0;
  while (at + 4 <= archive.size() && Le16(archive, at + 2) != 0) {
    std::size_t size = Le16(archive, at + 2);
    // Id and size take 4 bytes, then come the header and its 4-byte CRC. With the header at 0 and
    // a size of 46, next is 54. An extended header of 10 bytes there would move it on by 2 + 10 +
    // 4 = 16; a size word of 0 ends the chain and is itself stepped over.
    std::size_t next = at + 4 + size + 4;
    while (std::uint16_t extended = Le16(archive, next)) next += 2u + extended + 4u;
    next += 2;
    layout.headers.push_back(at);
    if (layout.headers.size() > 1) {
      layout.data.push_back(next);
      // The compressed size, at offset 12 of the member's basic header, leads past the data to the
      // next header.
      next += Le32(archive, at + 4 + 12);
    }
    at = next;
  }
  return layout;
}

// Patches the basic header at offset (field offsets from first_hdr_size)
// and stores a matching CRC.
void PatchHeader(std::string& archive, std::size_t header,
                 const std::vector<std::pair<std::size_t, std::string>>& patches) {
  // The replacements have the length of what they replace, so the header keeps its size and the
  // offsets from Walk stay valid.
  std::size_t size = Le16(archive, header + 2);
  for (const auto& [field, bytes] : patches) archive.replace(header + 4 + field, bytes.size(), bytes);
  // Has to come after all the patches. The CRC covers the header's own bytes only, not the id and
  // size before them.
  SetLe32(archive, header + 4 + size, platform::Crc32(0, archive.data() + header + 4, size));
}

// The folder that most tests archive.
void MakeTree(const fs::path& folder) {
  // The tree mixes a short repetitive text, an empty file, 3 MiB of words, noise, a long run of
  // one byte, and 40 files of 100 to 1543 bytes. The folder made last stays empty, so it can only
  // show up as a directory member.
  WriteFile(folder / "SHORT.TXT", "The quick brown fox. The quick brown fox. The quick brown fox.\n");
  WriteFile(folder / "EMPTY", "");
  WriteFile(folder / "LONG.TXT", Wordy(3 << 20, 1));
  WriteFile(folder / "NOISE.BIN", Noise(300000, 2));
  WriteFile(folder / "sub" / "deeper" / "RUNS.DAT", std::string(200000, 'x') + Noise(100, 3));
  for (int k = 0; k < 40; ++k)
    WriteFile(folder / "many" / ("F" + std::to_string(k)), Wordy(100u + 37u * k, 10u + k));
  fs::create_directories(folder / "sub" / "hollow");
}

// Every file and folder under folder is a member with the same content.
void ExpectSameTree(const fs::path& folder, const Listing& listing) {
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ++entries;
    // The path relative to the root, with forward slashes, is the form in which the reader gives
    // storedName.
    std::string name = fs::relative(entry.path(), folder).generic_string();
    SCOPED_TRACE(name);
    const Member* member = listing.Find(name);
    // Returns from this helper only, before the null pointer is used below.
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->status, ReadStatus::kOk);
    EXPECT_EQ(member->info.isDirectory, entry.is_directory());
    if (!entry.is_directory()) {
      std::string expected = ReadFile(entry.path());
      EXPECT_EQ(member->info.size, expected.size());
      // The comparison is made outside the macro, since EXPECT_EQ would print both contents, up to
      // megabytes of them, when they differ.
      EXPECT_TRUE(member->data == expected) << "content differs";
    }
  }
  // The loop sees only what is on the disk; the equal count rules out extra or doubled members in
  // the archive.
  EXPECT_EQ(listing.members.size(), entries);
  EXPECT_EQ(listing.end, ReadStatus::kEnd);
}

class ArjMethod : public testing::TestWithParam<int> {};

TEST_P(ArjMethod, EveryMemberComesBackByteForByte) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  MakeTree(temp / "in");
  int method = GetParam();
  // The options have to bring in subfolders and the directories themselves, because ExpectSameTree
  // counts every folder as an entry.
  MakeArj(temp / "in", temp / "T.ARJ", "-m" + std::to_string(method) + " -r -a1");
  ASSERT_TRUE(ArjTestPasses(temp / "T.ARJ"));
  Listing listing = ReadArchive(temp / "T.ARJ");
  ExpectSameTree(temp / "in", listing);
  // The decoder under test really ran.
  const Member* longText = listing.Find("LONG.TXT");
  ASSERT_NE(longText, nullptr);
  // Checked on a file that compresses well, since one that does not shrink may be stored under
  // another method than the one asked for.
  EXPECT_EQ(longText->info.method, std::to_string(method));
}

INSTANTIATE_TEST_SUITE_P(Methods, ArjMethod, testing::Values(0, 1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& param) {
                           return "m" + std::to_string(param.param);
                         });

TEST(ArjArchive, MaximumCompressionAndSmallHuffmanBlocks) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  // The 70000 zeros between two texts of different vocabulary force long runs of one symbol and a
  // sharp change in symbol frequencies, so the code tables have to change along the way.
  WriteFile(temp / "in" / "A.TXT", Wordy(2 << 20, 7) + std::string(70000, '\0') + Wordy(100000, 8));
  for (const std::string options : {"-m1 -jm", "-m1 -jh2048", "-m3 -jh2048"}) {
    SCOPED_TRACE(options);
    // arj a adds to an archive that already exists, so the one from the previous options must go
    // first.
    fs::remove(temp / "T.ARJ");
    MakeArj(temp / "in", temp / "T.ARJ", options);
    ExpectSameTree(temp / "in", ReadArchive(temp / "T.ARJ"));
  }
}

// Changes the time zone of the whole process until the end of the scope, so nothing that runs at
// the same time may depend on local time.
class ScopedUtc {
 public:
  ScopedUtc() {
    // The value is copied because the next setenv may invalidate the pointer from getenv. The flag
    // tells a variable that was unset from one that was set but empty, so that the destructor can
    // restore either.
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~ScopedUtc() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(ArjArchive, MemberInformation) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  WriteFile(temp / "in" / "DIR" / "RO.TXT", Wordy(5000, 4));
  fs::path file = temp / "in" / "DIR" / "RO.TXT";
  // The seconds are even because a DOS time counts in steps of two. The mode is changed last,
  // after the time has been set.
  ASSERT_EQ(Shell("touch -d '2021-03-04 05:06:08 UTC' '" + file.string() + "' && chmod 444 '" +
                  file.string() + "'"),
            0);
  MakeArj(temp / "in", temp / "T.ARJ", "-m2 -r -a1");

  // The year counts from 1980, so 2021 is 41; month and day fill the lower nine bits, which gives
  // 0x5264.
  const std::uint16_t date2021 = (41 << 9) | (3 << 5) | 4;
  // The lowest five bits hold half the seconds: 8 seconds are stored as 4, and the whole is
  // 0x28C4.
  const std::uint16_t time050608 = (5 << 11) | (6 << 5) | 4;
  {
    // Made here: the Unix time and mode that arj stores on this host.
    ScopedUtc utc;
    // Read while the zone is UTC: the stored Unix time becomes a DOS local time, so any other zone
    // would shift the hour that is expected below.
    Listing listing = ReadArchive(temp / "T.ARJ");
    const Member* ro = listing.Find("DIR/RO.TXT");
    ASSERT_NE(ro, nullptr);
    EXPECT_FALSE(ro->info.isDirectory);
    EXPECT_FALSE(ro->info.isSpecial);
    EXPECT_FALSE(ro->info.encrypted);
    EXPECT_EQ(ro->info.size, 5000u);
    EXPECT_EQ(ro->info.method, "2");
    EXPECT_EQ(ro->info.dosDate, date2021);
    EXPECT_EQ(ro->info.dosTime, time050608);
    // Mode 444 has no write permission, which comes out as the read-only bit.
    EXPECT_EQ(ro->info.attributes, 0x01);
    const Member* dir = listing.Find("DIR");
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->info.isDirectory);
    EXPECT_EQ(dir->info.attributes, 0);
  }

  // As made on DOS: host 0, a DOS date-time, DOS attributes (archive,
  // system, hidden, read-only), and a volume label.
  std::string archive = Bytes(temp / "T.ARJ");
  Layout layout = Walk(archive);
  // The main header, the folder DIR and the file in it.
  ASSERT_EQ(layout.headers.size(), 3u);
  // Low byte first, with the time in the first two bytes and the date in the last two.
  const std::string dosStamp("\x21\x43\x65\x52", 4);  // time 0x4321, date 0x5265
  // Offset 3 is the host, 8 the date-time and 26 the attributes; the second patch sets the file
  // type at offset 6. Each header gets its own new CRC, or the reader would turn it down.
  PatchHeader(archive, layout.headers[1], {{3, std::string(1, '\0')}, {8, dosStamp}, {26, "\x27"}});
  PatchHeader(archive, layout.headers[2], {{3, std::string(1, '\0')}, {6, "\x04"}});
  Put(temp / "DOS.ARJ", archive);
  Listing listing = ReadArchive(temp / "DOS.ARJ");
  ASSERT_EQ(listing.members.size(), 2u);
  EXPECT_EQ(listing.members[0].info.dosTime, 0x4321);
  EXPECT_EQ(listing.members[0].info.dosDate, 0x5265);
  // Of the 0x27 stored, the archive bit 0x20 is dropped and system, hidden and read-only remain: 4
  // + 2 + 1.
  EXPECT_EQ(listing.members[0].info.attributes, 0x07);
  EXPECT_EQ(listing.members[0].status, ReadStatus::kOk);
  EXPECT_TRUE(listing.members[1].info.isSpecial);
  EXPECT_FALSE(listing.members[1].info.isDirectory);
}

TEST(ArjArchive, FoundBehindASelfExtractorStub) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  MakeTree(temp / "in");
  MakeArj(temp / "in", temp / "T.ARJ", "-m1 -r -a1");
  std::string archive = Bytes(temp / "T.ARJ");

  // Together with the two letters this makes a stub of 512 bytes.
  std::string small = "MZ" + Noise(510, 5);
  // A large program with a false header id in it: its size field fits but
  // its CRC does not.
  std::string large = "MZ" + Noise(700 * 1024, 6);
  // The size field reads 0x0030, that is 48. The search has to carry on behind this false header
  // instead of giving up at the first id it meets.
  large.replace(300000, 8, std::string("\x60\xEA\x30\x00\x1E\x0B\x01\x02", 8));
  for (const auto& [name, stub] :
       std::vector<std::pair<std::string, std::string>>{{"small", small}, {"large", large}}) {
    SCOPED_TRACE(name);
    // Everything in the archive now lies further on by the length of the stub, so the reader must
    // count from the header it found and not from the start of the file.
    Put(temp / "SFX.EXE", stub + archive);
    ExpectSameTree(temp / "in", ReadArchive(temp / "SFX.EXE"));
  }
}

TEST(ArjArchive, DamagedDataIsReported) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  // Large enough that the flipped byte at 5000 and the cut at 20000 both fall inside the
  // compressed data.
  WriteFile(temp / "in" / "A.TXT", Wordy(400000, 11));
  WriteFile(temp / "in" / "B.TXT", "after the damage: still readable, still readable\n");
  for (int method : {0, 1, 3, 4}) {
    SCOPED_TRACE(method);
    fs::remove(temp / "T.ARJ");
    MakeArj(temp / "in", temp / "T.ARJ", "-m" + std::to_string(method), "A.TXT B.TXT");
    std::string archive = Bytes(temp / "T.ARJ");
    Layout layout = Walk(archive);
    ASSERT_EQ(layout.data.size(), 2u);

    std::string flipped = archive;
    // One bit changes while all sizes stay as they were, so the header of the second member is
    // still found where it should be.
    flipped[layout.data[0] + 5000] = static_cast<char>(flipped[layout.data[0] + 5000] ^ 0x10);
    Put(temp / "FLIP.ARJ", flipped);
    // Shows that arj sees the damage too, so the reader is not being asked for more than the
    // format can reveal.
    EXPECT_FALSE(ArjTestPasses(temp / "FLIP.ARJ"));
    Listing listing = ReadArchive(temp / "FLIP.ARJ");
    ASSERT_EQ(listing.members.size(), 2u);
    EXPECT_EQ(listing.members[0].status, ReadStatus::kDamaged);
    // Damage in one member must not stop the reading of the next, and the archive still ends
    // properly.
    EXPECT_EQ(listing.members[1].status, ReadStatus::kOk);
    EXPECT_EQ(listing.end, ReadStatus::kEnd);

    // Cut inside the first member's data.
    Put(temp / "CUT.ARJ", archive.substr(0, layout.data[0] + 20000));
    listing = ReadArchive(temp / "CUT.ARJ");
    ASSERT_GE(listing.members.size(), 1u);
    EXPECT_EQ(listing.members[0].status, ReadStatus::kDamaged);
    // Cutting the file also took away the second member and the end marker, so here the listing
    // itself ends as damaged, unlike after the flipped bit.
    EXPECT_EQ(listing.end, ReadStatus::kDamaged);
    EXPECT_TRUE(listing.endMissing);
  }
}

TEST(ArjArchive, HeadersThatEndEarlyOrFailTheirCrc) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  WriteFile(temp / "in" / "A.TXT", Wordy(3000, 12));
  WriteFile(temp / "in" / "B.TXT", Wordy(3000, 13));
  MakeArj(temp / "in", temp / "T.ARJ", "-m1", "A.TXT B.TXT");
  std::string archive = Bytes(temp / "T.ARJ");
  Layout layout = Walk(archive);
  ASSERT_EQ(layout.headers.size(), 3u);

  std::string badCrc = archive;
  // Offset 20 is 4 bytes of id and size plus 16 into the header, within what the CRC covers. The
  // CRC is left as it was, where PatchHeader would have stored a new one.
  badCrc[layout.headers[2] + 20] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t members;  // read before the damage
  } cases[] = {
      {"cut inside the second header", archive.substr(0, layout.headers[2] + 10), 1},
      {"second header's CRC wrong", badCrc, 1},
      {"no end marker", archive.substr(0, archive.size() - 4), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(temp / "BAD.ARJ", c.bytes);
    Listing listing = ReadArchive(temp / "BAD.ARJ");
    ASSERT_EQ(listing.members.size(), c.members);
    // What was read before the break stays valid; only the end of the listing reports the damage.
    for (const Member& member : listing.members) EXPECT_EQ(member.status, ReadStatus::kOk);
    EXPECT_EQ(listing.end, ReadStatus::kDamaged);
    EXPECT_TRUE(listing.endMissing);
  }
}

TEST(ArjArchive, MembersItDoesNotDecode) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  WriteFile(temp / "in" / "A.TXT", Wordy(300000, 14));
  WriteFile(temp / "in" / "B.TXT", Wordy(2000, 15));

  // Method 7, header CRC fixed: refused before any byte, the next member
  // still read.
  MakeArj(temp / "in", temp / "T.ARJ", "-m1", "A.TXT B.TXT");
  std::string archive = Bytes(temp / "T.ARJ");
  // Offset 5 holds the method. The compressed data stays as method 1 made it, so only the header
  // can be the reason for the refusal.
  PatchHeader(archive, Walk(archive).headers[1], {{5, "\x07"}});
  Put(temp / "M7.ARJ", archive);
  Listing listing = ReadArchive(temp / "M7.ARJ");
  ASSERT_EQ(listing.members.size(), 2u);
  EXPECT_EQ(listing.members[0].info.method, "7");
  EXPECT_EQ(listing.members[0].status, ReadStatus::kUnsupported);
  EXPECT_TRUE(listing.members[0].data.empty());
  // The header gives the length of the refused data, so the reader can step over it without
  // decoding.
  EXPECT_EQ(listing.members[1].status, ReadStatus::kOk);
  EXPECT_EQ(listing.members[1].data, ReadFile(temp / "in" / "B.TXT"));

  // Garbled with a password.
  MakeArj(temp / "in", temp / "G.ARJ", "-m1 -gsecret", "A.TXT");
  listing = ReadArchive(temp / "G.ARJ");
  ASSERT_EQ(listing.members.size(), 1u);
  EXPECT_TRUE(listing.members[0].info.encrypted);
  EXPECT_EQ(listing.members[0].status, ReadStatus::kUnsupported);

  // Split over volumes: every part refused, named as such.
  MakeArj(temp / "in", temp / "V.ARJ", "-m0 -v100K", "A.TXT");
  for (const char* part : {"V.ARJ", "V.A01"}) {
    SCOPED_TRACE(part);
    listing = ReadArchive(temp / part);
    // Each volume is opened on its own and shows just its part of A.TXT.
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_EQ(listing.members[0].info.method, "multi-volume");
    EXPECT_EQ(listing.members[0].status, ReadStatus::kUnsupported);
  }
}

TEST(ArjArchive, NextSkipsUnreadData) {
  REQUIRE_TOOL("arj", "arj");
  TempDir temp;
  MakeTree(temp / "in");
  MakeArj(temp / "in", temp / "T.ARJ", "-m4 -r -a1");
  // Kept in the test beside the reader, which reads from it on every call and so must not outlive
  // it.
  FileSource source(temp / "T.ARJ");
  auto reader = OpenArjArchive(source);
  ASSERT_TRUE(reader);
  // Read a little of every other member, nothing of the rest.
  MemberInfo info;
  std::size_t count = 0;
  char buffer[100];
  while (reader->Next(info) == ReadStatus::kOk) {
    std::size_t got = 0;
    // At most 100 bytes are taken from every second member, which leaves a decoder halfway through
    // a stream when Next is called. Next must find the following header from the sizes, not from
    // where the decoding stopped.
    if (++count % 2 == 0) {
      EXPECT_EQ(reader->ReadData(buffer, sizeof buffer, got), ReadStatus::kOk);
    }
  }
  // A full reading of the same archive gives the number to expect. A skip that landed in the wrong
  // place would end the loop early and show here.
  EXPECT_EQ(count, ReadArchive(temp / "T.ARJ").members.size());
  // Asking again after the end gives the end again.
  EXPECT_EQ(reader->Next(info), ReadStatus::kEnd);
}

TEST(ArjArchive, OtherFilesAreNotArj) {
  TempDir temp;
  WriteFile(temp / "in" / "A.TXT", Wordy(20000, 16));
  std::vector<std::pair<std::string, fs::path>> files;
  // When the tool is not there or fails, its file is left out of the list and the remaining ones
  // are still checked.
  if (Have("zip") && Shell("cd '" + (temp / "in").string() + "' && zip -q ../A.ZIP A.TXT") == 0)
    files.emplace_back("zip", temp / "A.ZIP");
  if (Have("jlha") &&
      Shell("cd '" + (temp / "in").string() + "' && jlha aq ../A.LZH A.TXT >/dev/null 2>&1") == 0)
    files.emplace_back("jlha", temp / "A.LZH");
  // Holds the two id bytes followed by a space and an i. Read as a size these give 0x6920, or
  // 26912, far more than the file has.
  WriteFile(temp / "TEXT.TXT", "Just some text, \x60\xEA in it.\r\n");
  files.emplace_back("text", temp / "TEXT.TXT");
  WriteFile(temp / "EMPTY", "");
  files.emplace_back("empty", temp / "EMPTY");
  // A header id and a plausible size, then bytes that fail the CRC.
  WriteFile(temp / "FAKE.ARJ", std::string("\x60\xEA\x22\x00", 4) + std::string(0x22 + 4 + 2, '\x1E'));
  files.emplace_back("bad CRC", temp / "FAKE.ARJ");
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    FileSource source(file);
    EXPECT_EQ(OpenArjArchive(source), nullptr);
  }
  // Three of the five files need no tool. The test counts as skipped only after whatever could be
  // made has been checked.
  if (files.size() < 5) {
    GTEST_SKIP() << "zip or jlha missing: install the Debian packages zip and jlha-utils";
  }
}

// The decoders on their own, fed hand-made streams.
class MemoryInput : public platform::ByteInput {
 public:
  explicit MemoryInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    // Never more than what is left, so at the end this gives 0 and at_ cannot pass the size. Since
    // Failed is always false, a decoder sees a stream that ends too soon and not a read error.
    std::size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Fields of (width, value), most significant bit first.
std::vector<std::uint8_t> MsbFields(const std::vector<std::pair<int, std::uint32_t>>& fields) {
  std::vector<std::uint8_t> bytes;
  // Starting at 8, a full byte, makes the first bit open a new byte, and no fields at all give no
  // bytes.
  int used = 8;
  for (const auto& [width, value] : fields) {
    // The highest bit of a field goes first and fields run on across byte borders: a 0 of one bit
    // and then 'A' in eight bits give 0x20 0x80. Unused bits of the last byte stay 0.
    for (int bit = width - 1; bit >= 0; --bit) {
      if (used == 8) bytes.push_back(0), used = 0;
      if ((value >> bit) & 1) bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80 >> used));
      ++used;
    }
  }
  return bytes;
}

// A block of a literal 'A' and a match of 3 at distance slot + 1. Length
// code: symbols 2 (a run of zeros) and 3 (length 1), one bit each; literal
// code: 'A' and 256 (a match of 3), one bit each; position code: the slot
// alone.
std::vector<std::uint8_t> LiteralThenMatch(std::uint32_t slot) {
  // clang-format off
  return MsbFields({{16, 2}, {5, 4}, {3, 0}, {3, 0}, {3, 1}, {2, 0}, {3, 1}, {9, 257}, {1, 0}, {9, 45}, {1, 1},
                    {1, 0}, {9, 170}, {1, 1}, {5, 0}, {5, slot}, {1, 0}, {1, 1}});
  // clang-format on
}

TEST(ArjDecoder, ImpossibleStreamsAreDamaged) {
  struct Case {
    const char* what;
    int method;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"no input", 1, {}},
      {"no input, fast", 4, {}},
      {"ends inside a block's tables", 1, MsbFields({{16, 5}, {5, 3}})},
      {"empty block", 1, MsbFields({{16, 0}, {5, 0}, {5, 0}, {9, 0}, {9, 65}, {5, 0}, {5, 0}})},
      {"length code's one symbol outside its alphabet", 1, MsbFields({{16, 1}, {5, 0}, {5, 19}})},
      {"more literal lengths than symbols", 1, MsbFields({{16, 1}, {5, 0}, {5, 3}, {9, 511}})},
      // Every literal length read as 1: two of them make a complete code, one does not.
      {"incomplete literal code", 1, MsbFields({{16, 1}, {5, 0}, {5, 3}, {9, 1}, {5, 0}, {5, 0}, {8, 0}})},
      {"position code's one symbol outside its alphabet", 1,
       MsbFields({{16, 1}, {5, 0}, {5, 0}, {9, 0}, {9, 65}, {5, 0}, {5, 17}})},
      {"code length beyond 16", 1, MsbFields({{16, 1}, {5, 1}, {3, 7}, {13, 0x1FFF}})},
      {"match before the first byte, fast", 4, MsbFields({{1, 1}, {1, 0}, {1, 0}, {1, 0}, {9, 0}})},
      // A literal 'A', then a match of 3 at distance 2.
      {"match before the first byte", 1, LiteralThenMatch(1)},
      {"stream ends before the original size, fast", 4, MsbFields({{1, 0}, {8, 'A'}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryInput input(c.bytes);
    // The stated size of 10 is more than any of these streams properly yields, so a decoder cannot
    // end well just by reaching it.
    auto decoder = platform::MakeArjDecoder(input, 10, c.method);
    ASSERT_TRUE(decoder);
    std::uint8_t out[64];
    std::size_t total = 0;
    ReadStatus status;
    // The limit keeps a decoder that goes on producing from hanging the test; it would leave the
    // loop with kOk and fail the check below.
    for (int round = 0; round < 100; ++round) {
      std::size_t got = 0;
      status = decoder->Produce(out, sizeof out, got);
      total += got;
      if (status != ReadStatus::kOk || got == 0) break;
    }
    // A quiet end, kOk with no bytes, is not enough: the decoder has to say that the stream is
    // damaged.
    EXPECT_EQ(status, ReadStatus::kDamaged);
    // Some bytes may come out before the damage is noticed, but never more than the stated size,
    // though the buffer has room for 64.
    EXPECT_LE(total, 10u);
  }
}

TEST(ArjDecoder, HandMadeBlockDecodes) {
  // Slot 0 means distance 1: after the literal 'A' the match copies the byte just written three
  // times, so it reads its own output. That makes four bytes, the size given to the decoder.
  MemoryInput input(LiteralThenMatch(0));
  auto decoder = platform::MakeArjDecoder(input, 4, 1);
  std::uint8_t out[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(decoder->Produce(out, sizeof out, got), ReadStatus::kOk);
  // The string is built from got, so too few bytes fail the comparison as well as wrong ones.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), got), "AAAA");
}

TEST(ArjDecoder, StopsAtTheOriginalSize) {
  // One constant literal code ('Z', no bits a symbol) and a block of 60000
  // symbols: only the stated 100 bytes come out.
  MemoryInput input(MsbFields({{16, 60000}, {5, 0}, {5, 0}, {9, 0}, {9, 'Z'}, {5, 0}, {5, 0}}));
  auto decoder = platform::MakeArjDecoder(input, 100, 1);
  // Much larger than the 100 bytes expected, so it is the stated size and not the buffer that has
  // to stop the output.
  std::uint8_t out[4096];
  std::size_t got = 0;
  ASSERT_EQ(decoder->Produce(out, sizeof out, got), ReadStatus::kOk);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(out[0], 'Z');
  EXPECT_EQ(out[99], 'Z');
  // A finished decoder answers further calls with kOk and no bytes, the same sign of the end that
  // ReadAll relies on.
  EXPECT_EQ(decoder->Produce(out, sizeof out, got), ReadStatus::kOk);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace kt::test::arj
