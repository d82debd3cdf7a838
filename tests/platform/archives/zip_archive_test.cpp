// The ZIP reader on archives Info-ZIP zip writes: members in order with
// their data, names, dates and attributes; self-extractors behind an MZ
// program; truncated and damaged copies; methods it does not decode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/archives/archive_formats.h"
#include "platform/archives/crc.h"
#include "platform/archives/zip_test_support.h"

namespace kt::test::zip {
namespace {

using platform::MemberInfo;
using platform::ReadStatus;

// What one walk over an archive yields. A directory appears in members alone, and a file with bad
// data appears in members and damaged but not in files, so files holds only data that was read to
// its end without an error.
struct Expanded {
  std::vector<MemberInfo> members;
  std::map<std::string, Bytes> files;
  ReadStatus last = ReadStatus::kEnd;  // what ended the walk
  std::vector<std::string> damaged;    // members whose data was damaged
  bool endMissing = false;
};

// Calls Next until it returns something other than kOk and keeps that status in last. Damage in
// one member's data is recorded and the walk goes on, so a caller can tell a bad member from a
// walk that stopped early.
Expanded ExpandAll(const platform::ArchiveSource& source) {
  Expanded result;
  auto reader = platform::OpenZipArchive(source);
  EXPECT_TRUE(reader);
  if (!reader) return result;
  for (;;) {
    MemberInfo info;
    result.last = reader->Next(info);
    if (result.last != ReadStatus::kOk) break;
    result.members.push_back(info);
    if (info.isDirectory) continue;
    Bytes data;
    ReadStatus status = ReadMember(*reader, data);
    if (status == ReadStatus::kOk) {
      // Keyed by stored name: a second member of the same name would replace the first, so
      // files.size() counts distinct names.
      result.files[info.storedName] = data;
    } else {
      EXPECT_EQ(status, ReadStatus::kDamaged) << info.storedName;
      result.damaged.push_back(info.storedName);
    }
  }
  result.endMissing = reader->EndIsMissing();
  return result;
}

Expanded ExpandFile(const std::filesystem::path& path) {
  FileSource source(path);
  EXPECT_TRUE(source.ok()) << path;
  return ExpandAll(source);
}

// A tree of files to archive, and what each holds.
class ZipArchiveTest : public ::testing::Test {
 protected:
  // Builds 47 files and an empty directory. A skip here also skips the test body, so the tests
  // below need no check of their own for zip.
  void SetUp() override {
    if (!HaveTool("zip")) GTEST_SKIP() << "needs the zip package";
    tree_ = dir_.path() / "tree";
    std::filesystem::create_directories(tree_ / "SUB" / "DEEP");
    // Not entered in contents_, which holds files only; it should turn up in the archive as the
    // member "EMPTY/".
    std::filesystem::create_directories(tree_ / "EMPTY");
    Add("EMPTY.TXT", {});
    Add("ONE.TXT", {'x'});
    Add("README.TXT", TextLike(5000, 1));
    Add("BIG.DAT", TextLike(700000, 2));
    Add("NOISE.BIN", Noise(150000, 3));
    Add("SUB/A.TXT", TextLike(20000, 4));
    Add("SUB/DEEP/B.TXT", TextLike(3000, 5));
    // Sizes run from 100 to 100 + 37 * 39 = 1543 bytes, each file with its own seed, so that data
    // handed out under the wrong name shows up.
    for (int k = 0; k < 40; ++k) Add("SUB/F" + std::to_string(k) + ".TXT", TextLike(100 + 37 * k, 10 + k));
  }

  // The name serves as path below the tree and as key in contents_, so it has to be spelled as zip
  // stores it: relative, with forward slashes. The directory must exist already.
  void Add(const std::string& name, const Bytes& bytes) {
    WriteFile(tree_ / name, bytes);
    contents_[name] = bytes;
  }

  // Zips the tree with the options; the archive's path.
  std::filesystem::path Zip(const std::string& name, const std::string& options) {
    // The archive lies beside the tree, not in it, so "zip -r ." cannot pick up this archive or an
    // earlier one. Running zip inside the tree keeps a "tree/" prefix out of the stored names.
    std::filesystem::path archive = dir_.path() / name;
    EXPECT_EQ(Shell("cd '" + tree_.string() + "' && zip -q -r " + options + " '" + archive.string() + "' ."),
              0);
    return archive;
  }

  // Equal counts together with every expected name found mean that there are no extra files
  // either. The ASSERT leaves only this helper, not the calling test, and keeps the end iterator
  // from being dereferenced.
  void ExpectAllFiles(const Expanded& result) {
    EXPECT_EQ(result.last, ReadStatus::kEnd);
    EXPECT_TRUE(result.damaged.empty());
    EXPECT_EQ(result.files.size(), contents_.size());
    for (const auto& [name, bytes] : contents_) {
      auto found = result.files.find(name);
      ASSERT_NE(found, result.files.end()) << name;
      EXPECT_TRUE(found->second == bytes) << name;
    }
  }

  TempDir dir_;
  std::filesystem::path tree_;
  // The expected data by stored name. Looking up an unknown name with [] adds an empty entry,
  // which would also change the size() that tests compare with.
  std::map<std::string, Bytes> contents_;
};

TEST_F(ZipArchiveTest, StoredAndDeflatedMembersInDirectoryOrder) {
  for (const char* options : {"-0", "-6", "-9"}) {
    SCOPED_TRACE(options);
    // A name per option gives a fresh archive each time; zip would update one that already exists.
    std::filesystem::path archive = Zip(std::string("a") + options + ".zip", options);
    Expanded result = ExpandFile(archive);
    ExpectAllFiles(result);
    EXPECT_FALSE(result.endMissing);
    // The order is zip's own, as its listing shows it.
    std::filesystem::path listing = dir_.path() / "listing";
    // Prints one stored name per line, directories with their trailing slash, which is the text
    // built from members below.
    ASSERT_EQ(Shell("zipinfo -1 '" + archive.string() + "' > '" + listing.string() + "'"), 0);
    Bytes names = ReadFile(listing);
    std::string expected(names.begin(), names.end()), got;
    for (const MemberInfo& info : result.members) got += info.storedName + "\n";
    EXPECT_EQ(got, expected);
    for (const MemberInfo& info : result.members) {
      bool directory = info.storedName.back() == '/';
      EXPECT_EQ(info.isDirectory, directory) << info.storedName;
      EXPECT_FALSE(info.encrypted || info.isLink || info.isSpecial) << info.storedName;
      // With -0 every member is stored, method 0. Otherwise only BIG.DAT is sure to be deflated,
      // method 8: zip stores a member that compression would not shrink, such as the empty file.
      if (std::string(options) == "-0") {
        EXPECT_EQ(info.method, "0") << info.storedName;
      } else if (info.storedName == "BIG.DAT") {
        EXPECT_EQ(info.method, "8");
      }
      if (!directory) {
        EXPECT_EQ(info.size, contents_[info.storedName].size()) << info.storedName;
      }
    }
  }
}

TEST_F(ZipArchiveTest, DatesAttributesAndLinks) {
  std::filesystem::path readOnly = tree_ / "README.TXT";
  // 10 May 1991, 12:34:56. The even seconds matter, as DOS time counts them in steps of two.
  ASSERT_EQ(Shell("touch -t 199105101234.56 '" + readOnly.string() + "'"), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // The -y below stores the link itself instead of the file it points to. The link is not in
  // contents_, so this test looks members up by name and does not use ExpectAllFiles.
  std::filesystem::create_symlink("ONE.TXT", tree_ / "LINK.TXT");
  std::filesystem::path archive = Zip("attrs.zip", "-y");
  FileSource source(archive);
  auto reader = platform::OpenZipArchive(source);
  ASSERT_TRUE(reader);
  std::map<std::string, MemberInfo> byName;
  MemberInfo info;
  while (reader->Next(info) == ReadStatus::kOk) byName[info.storedName] = info;
  const MemberInfo& text = byName["README.TXT"];
  // A DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day below: 11, 5
  // and 10 give 5802. The time packs hours, minutes and half the seconds, here 28, in a like way.
  EXPECT_EQ(text.dosDate, (11 << 9) | (5 << 5) | 10);
  EXPECT_EQ(text.dosTime, (12 << 11) | (34 << 5) | (56 / 2));
  // A file without write permission carries the DOS read-only bit; the writable ONE.TXT next
  // carries no bits at all.
  EXPECT_EQ(text.attributes, 0x01);
  EXPECT_EQ(byName["ONE.TXT"].attributes, 0x00);
  EXPECT_TRUE(byName["LINK.TXT"].isLink);
  EXPECT_FALSE(byName["ONE.TXT"].isLink);
  EXPECT_TRUE(byName["EMPTY/"].isDirectory);
}

TEST_F(ZipArchiveTest, SelfExtractorsBehindAnMzProgram) {
  std::filesystem::path archive = Zip("plain.zip", "-6");
  Bytes stub = {'M', 'Z'};
  Bytes body = Noise(3000, 9);
  stub.insert(stub.end(), body.begin(), body.end());
  Bytes joined = stub, zip = ReadFile(archive);
  joined.insert(joined.end(), zip.begin(), zip.end());
  // Joined as they are: the offsets in the archive are off by the stub.
  std::filesystem::path cat = dir_.path() / "CAT.EXE";
  WriteFile(cat, joined);
  // The stub is 3002 bytes long, so every offset stored in the archive is 3002 too low and the
  // reader has to find that shift itself.
  ExpectAllFiles(ExpandFile(cat));
  // Adjusted by zip -A: the offsets count from the program's start.
  std::filesystem::path fixed = dir_.path() / "FIXED.EXE";
  WriteFile(fixed, joined);
  ASSERT_EQ(Shell("zip -q -A '" + fixed.string() + "'"), 0);
  // Makes sure that zip -A did change the offsets; otherwise the next check would only repeat the
  // one before.
  ASSERT_NE(ReadFile(fixed), joined);
  ExpectAllFiles(ExpandFile(fixed));
  // With a comment after the end record as well.
  std::string comment = "Kestrel Tallybook disk 1\r\n";
  Bytes commented = joined;
  // The comment's length is the last two bytes of the end record. The text has 26 bytes, so the
  // low byte is enough, and the high byte stays zero because zip wrote no comment. A text of 256
  // bytes or more would need both.
  commented[commented.size() - 2] = static_cast<std::uint8_t>(comment.size());
  commented.insert(commented.end(), comment.begin(), comment.end());
  ExpectAllFiles(ExpandAll(MemorySource(commented)));
}

TEST_F(ZipArchiveTest, TruncatedArchivesReadFrontToBack) {
  Bytes zip = ReadFile(Zip("whole.zip", "-6"));
  Bytes stub = {'M', 'Z'};
  Bytes body = Noise(5000, 4);
  stub.insert(stub.end(), body.begin(), body.end());
  // Only the last part of the central directory is gone: every member.
  Bytes cut(zip.begin(), zip.end() - 30);
  // The 30 bytes cut off are the 22-byte end record and the last 8 bytes before it. All local
  // headers and all data remain, so nothing may be lost.
  ExpectAllFiles(ExpandAll(MemorySource(cut)));
  EXPECT_TRUE(ExpandAll(MemorySource(cut)).endMissing);
  Bytes sfx = stub;
  sfx.insert(sfx.end(), cut.begin(), cut.end());
  Expanded behindStub = ExpandAll(MemorySource(sfx));
  ExpectAllFiles(behindStub);
  EXPECT_TRUE(behindStub.endMissing);
  // Cut inside a member: the ones before it, that one damaged, no more.
  for (std::size_t keep : {zip.size() / 3, zip.size() / 2}) {
    Bytes half(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(keep));
    Expanded result = ExpandAll(MemorySource(half));
    EXPECT_TRUE(result.endMissing);
    EXPECT_EQ(result.last, ReadStatus::kEnd);
    // None is damaged if the cut happens to fall between two members, so the count is at most one
    // rather than exactly one.
    EXPECT_LE(result.damaged.size(), 1u);
    EXPECT_GT(result.files.size(), 0u);
    // Whatever was read with kOk must be complete; a shortened file must not pass as a good one.
    for (const auto& [name, bytes] : result.files) EXPECT_TRUE(bytes == contents_[name]) << name;
  }
}

// zip writing to a pipe puts sizes and CRCs after the data.
TEST_F(ZipArchiveTest, TruncatedStreamedArchives) {
  std::filesystem::path streamed = dir_.path() / "streamed.zip";
  // The cat makes zip's output a pipe, in which it cannot go back to fill in a header. The shell
  // returns the status of cat, so a failure of zip itself shows only in the file count below.
  ASSERT_EQ(Shell("cd '" + tree_.string() +
                  "' && zip -q - BIG.DAT README.TXT NOISE.BIN EMPTY.TXT ONE.TXT | cat > '" +
                  streamed.string() + "'"),
            0);
  Bytes zip = ReadFile(streamed);
  Expanded whole = ExpandAll(MemorySource(zip));
  EXPECT_EQ(whole.files.size(), 5u);
  EXPECT_FALSE(whole.endMissing);
  // Takes 10 of the end record's 22 bytes. The central directory with its sizes is still there,
  // but the record that leads to it is not.
  Bytes cut(zip.begin(), zip.end() - 10);
  Expanded result = ExpandAll(MemorySource(cut));
  EXPECT_TRUE(result.endMissing);
  // Deflated members end where their stream ends; the empty file is stored
  // with its sizes after it, so nothing says where it ends.
  ASSERT_EQ(result.files.size(), 3u);
  for (const char* name : {"BIG.DAT", "README.TXT", "NOISE.BIN"})
    EXPECT_TRUE(result.files[name] == contents_[name]);
  // The walk stops with damage at EMPTY.TXT, the fourth name given to zip, so ONE.TXT behind it is
  // not reached. That is why three of the five files are expected.
  EXPECT_EQ(result.last, ReadStatus::kDamaged);
}

// Flips one byte inside a member's data (by its name in the local header).
std::size_t DataOffset(const Bytes& zip, const std::string& name) {
  std::string haystack(zip.begin(), zip.end());
  std::size_t at = haystack.find(std::string("PK\x03\x04", 4));
  while (at != std::string::npos) {
    std::size_t nameLength = zip[at + 26] | zip[at + 27] << 8;
    std::size_t extraLength = zip[at + 28] | zip[at + 29] << 8;
    // The stored name's full length is compared, so a name that merely starts the same does not
    // match. Signature bytes that occur by chance in packed data are passed over unless the name
    // follows them too.
    if (haystack.compare(at + 30, nameLength, name) == 0) return at + 30 + nameLength + extraLength;
    at = haystack.find(std::string("PK\x03\x04", 4), at + 4);
  }
  return 0;
}

// Returns the start of the central header itself, so that callers can add a field's offset. Its
// fixed part is 46 bytes long. 0 means not found; in these archives local headers come first.
std::size_t CentralOffset(const Bytes& zip, const std::string& name) {
  std::string haystack(zip.begin(), zip.end());
  std::size_t at = haystack.find(std::string("PK\x01\x02", 4));
  while (at != std::string::npos) {
    std::size_t nameLength = zip[at + 28] | zip[at + 29] << 8;
    if (haystack.compare(at + 46, nameLength, name) == 0) return at;
    at = haystack.find(std::string("PK\x01\x02", 4), at + 4);
  }
  return 0;
}

// Reads the local header's offset from bytes 42 to 45 of the central header, lowest byte first. It
// is an index into zip only if no program stands in front, and the name must exist, as a 0 from
// CentralOffset is not checked.
std::size_t LocalOffset(const Bytes& zip, const std::string& name) {
  std::size_t central = CentralOffset(zip, name);
  return zip[central + 42] | zip[central + 43] << 8 | zip[central + 44] << 16 | zip[central + 45] << 24;
}

// Writes the lowest byte first, as ZIP stores its numbers: 4999, which is 0x1387, becomes 87 13 00
// 00.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

TEST_F(ZipArchiveTest, DamagedMembersAloneAreRefused) {
  for (const char* options : {"-0", "-6"}) {
    SCOPED_TRACE(options);
    Bytes zip = ReadFile(Zip(std::string("d") + options + ".zip", options));
    std::size_t data = DataOffset(zip, "BIG.DAT");
    ASSERT_GT(data, 0u);
    // One flipped bit leaves all sizes as they were. In the stored archive only the CRC can reveal
    // it; in the deflated one decoding may fail before that.
    zip[data + 1000] ^= 0x20;
    Expanded result = ExpandAll(MemorySource(zip));
    EXPECT_EQ(result.damaged, std::vector<std::string>{"BIG.DAT"});
    EXPECT_EQ(result.files.size(), contents_.size() - 1);
    EXPECT_EQ(result.last, ReadStatus::kEnd);
  }
}

TEST_F(ZipArchiveTest, HeadersPointingAnywhereAreDamage) {
  Bytes zip = ReadFile(Zip("h.zip", "-6"));
  std::size_t central = CentralOffset(zip, "README.TXT");
  ASSERT_GT(central, 0u);
  struct Case {
    const char* what;
    // Byte offset within the central header, added to where README.TXT's header starts.
    std::size_t field;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"local header past the end", 42, 0x7FFFFFF0},
      {"local header offset that is no header", 42, 1},
      {"compressed size past the end", 20, 0x7FFFFFF0},
      {"original size wrong", 24, 4999},
      {"CRC wrong", 16, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the intact archive, so just one field is wrong at a time. README.TXT
    // has 5000 bytes, which makes 4999 wrong by one.
    Bytes bad = zip;
    Put32(bad, central + c.field, c.value);
    Expanded result = ExpandAll(MemorySource(bad));
    // A bad field costs this member alone: the central header still has its name and its length,
    // so the walk can go on to the next.
    EXPECT_EQ(result.damaged, std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(result.files.size(), contents_.size() - 1);
  }
  // The local header's name differs from the central one.
  Bytes renamed = zip;
  // Byte 30 is the first of the local header's name, which now reads QEADME.TXT. The member is
  // reported under its central name.
  renamed[LocalOffset(renamed, "README.TXT") + 30] = 'Q';
  EXPECT_EQ(ExpandAll(MemorySource(renamed)).damaged, std::vector<std::string>{"README.TXT"});
  // A central header that is not one: no further members.
  Bytes broken = zip;
  auto le16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
  // The end record is the last 22 bytes, as there is no comment, and holds the central directory's
  // start at 16, in two halves of 16 bits.
  std::size_t first = le16(zip.size() - 22 + 16) | le16(zip.size() - 22 + 18) << 16;
  // A central header is 46 bytes plus name, extra field and comment, so this is the first byte of
  // the second header. With its signature gone there is no way on to later members.
  broken[first + 46 + le16(first + 28) + le16(first + 30) + le16(first + 32)] = 'X';
  Expanded result = ExpandAll(MemorySource(broken));
  EXPECT_EQ(result.last, ReadStatus::kDamaged);
}

TEST_F(ZipArchiveTest, UnsupportedMethodsAndEncryption) {
  Bytes zip = ReadFile(Zip("u.zip", "-6"));
  std::size_t central = CentralOffset(zip, "BIG.DAT");
  std::size_t local = LocalOffset(zip, "BIG.DAT");
  for (std::uint8_t method : {std::uint8_t{9}, std::uint8_t{12}, std::uint8_t{14}}) {
    SCOPED_TRACE(method);
    Bytes patched = zip;
    // Both headers get the new method, so that they still agree and the method is the only thing
    // out of order.
    patched[central + 10] = method;
    patched[local + 8] = method;
    MemorySource source(patched);
    auto reader = platform::OpenZipArchive(source);
    ASSERT_TRUE(reader);
    MemberInfo info;
    std::size_t files = 0;
    while (reader->Next(info) == ReadStatus::kOk) {
      if (info.isDirectory) continue;
      char buffer[100];
      // Starts at a value other than 0, so that the check below shows ReadData has set it.
      std::size_t got = 99;
      if (info.storedName == "BIG.DAT") {
        EXPECT_EQ(info.method, std::to_string(method));
        // Next still lists the member with its method; only reading it is refused. The walk then
        // has to get past data that it could not decode.
        EXPECT_EQ(reader->ReadData(buffer, sizeof buffer, got), ReadStatus::kUnsupported);
        EXPECT_EQ(got, 0u);
        continue;
      }
      Bytes data;
      EXPECT_EQ(ReadMember(*reader, data), ReadStatus::kOk) << info.storedName;
      ++files;
    }
    EXPECT_EQ(files, contents_.size() - 1);
  }
  std::filesystem::path locked = dir_.path() / "locked.zip";
  ASSERT_EQ(
      Shell("cd '" + tree_.string() + "' && zip -q -P secret '" + locked.string() + "' ONE.TXT README.TXT"),
      0);
  FileSource source(locked);
  auto reader = platform::OpenZipArchive(source);
  ASSERT_TRUE(reader);
  MemberInfo info;
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  EXPECT_TRUE(info.encrypted);
  char buffer[10];
  std::size_t got = 0;
  // An encrypted member is told by info.encrypted. Reading it gives kDamaged, not the kUnsupported
  // of an unknown method.
  EXPECT_EQ(reader->ReadData(buffer, sizeof buffer, got), ReadStatus::kDamaged);
}

TEST_F(ZipArchiveTest, NextSkipsWhatWasNotRead) {
  std::filesystem::path archive = Zip("s.zip", "-6");
  FileSource source(archive);
  auto reader = platform::OpenZipArchive(source);
  ASSERT_TRUE(reader);
  MemberInfo info;
  std::size_t read = 0, index = 0;
  while (reader->Next(info) == ReadStatus::kOk) {
    if (info.isDirectory) continue;
    // Counts files from 1, in turns of three: the first is partly read, the second read whole, the
    // third left alone. The whole ones show that nothing is left over from a member given up
    // before.
    ++index;
    char buffer[10];
    std::size_t got = 0;
    if (index % 3 == 0) continue;  // not read at all
    // Above 20 bytes a 10-byte buffer surely leaves data unread. Smaller files fall through and
    // are read whole.
    if (index % 3 == 1 && info.size > 20) {
      ASSERT_EQ(reader->ReadData(buffer, sizeof buffer, got), ReadStatus::kOk);  // partly read
      continue;
    }
    Bytes data;
    ASSERT_EQ(ReadMember(*reader, data), ReadStatus::kOk);
    EXPECT_TRUE(data == contents_[info.storedName]) << info.storedName;
    ++read;
  }
  // Of the 47 files at least 16 are read whole; this catches a walk that ends early, which the
  // loop itself would not notice.
  EXPECT_GT(read, 10u);
}

TEST(ZipArchive, WhatIsNoZip) {
  EXPECT_FALSE(platform::OpenZipArchive(MemorySource({})));
  EXPECT_FALSE(platform::OpenZipArchive(MemorySource(Noise(100000, 1))));
  Bytes program = {'M', 'Z'};
  Bytes body = Noise(20000, 2);
  program.insert(program.end(), body.begin(), body.end());
  EXPECT_FALSE(platform::OpenZipArchive(MemorySource(program)));
  // An empty archive is one, with no members.
  Bytes empty = {'P', 'K', 5, 6};
  // A bare end record: the signature and 18 zero bytes, so its counts, its sizes and its comment
  // length are all 0.
  empty.resize(22);
  auto reader = platform::OpenZipArchive(MemorySource(empty));
  ASSERT_TRUE(reader);
  MemberInfo info;
  EXPECT_EQ(reader->Next(info), ReadStatus::kEnd);
}

// More members than the end record's 16-bit count holds: Info-ZIP writes
// 0xFFFF there and the true count in a ZIP64 end record.
TEST(ZipArchive, SeventyThousandMembersAllRead) {
  if (!HaveTool("zip")) GTEST_SKIP() << "needs the zip package";
  constexpr std::size_t kMembers = 70000;
  // Memory, where there is some, for the many small files: on a busy disk
  // making them takes minutes.
  std::error_code noShm;
  TempDir dir(std::filesystem::is_directory("/dev/shm", noShm) && access("/dev/shm", W_OK) == 0
                  ? std::filesystem::path("/dev/shm")
                  : std::filesystem::temp_directory_path());
  std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree);
  for (std::size_t k = 0; k < kMembers; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05zu", k);
    // The stream is a temporary, closed at the end of the statement, so the files are not all open
    // at once.
    std::ofstream(tree / name).put(static_cast<char>('a' + k % 26));
  }
  std::filesystem::path archive = dir.path() / "many.zip";
  // The names go in through standard input, so the length of a command line sets no limit on them.
  ASSERT_EQ(Shell("cd '" + tree.string() + "' && ls | zip -q -@ '" + archive.string() + "'"), 0);
  Bytes zip = ReadFile(archive);
  // The total count is at byte 10 of the 22-byte end record, hence 12 from the end. Without 0xFFFF
  // there this archive would not need its ZIP64 record and the test would show nothing.
  ASSERT_EQ(zip[zip.size() - 12] | zip[zip.size() - 11] << 8, 0xFFFF) << "the end record's count";

  // Returns how the walk ended and counts the members read in full, one byte each. kDamaged also
  // stands for an archive that does not open and for a member that fails, so the checks below
  // accept refusal at any of these points.
  auto count = [](const Bytes& bytes, std::size_t& members) {
    members = 0;
    MemorySource source(bytes);
    auto reader = platform::OpenZipArchive(source);
    if (!reader) return ReadStatus::kDamaged;
    MemberInfo info;
    ReadStatus status;
    while ((status = reader->Next(info)) == ReadStatus::kOk) {
      Bytes data;
      if (ReadMember(*reader, data) != ReadStatus::kOk || data.size() != 1) return ReadStatus::kDamaged;
      ++members;
    }
    return status;
  };
  std::size_t members = 0;
  EXPECT_EQ(count(zip, members), ReadStatus::kEnd);
  EXPECT_EQ(members, kMembers);

  // Behind a program, joined as they are (zip -A cannot adjust a ZIP64
  // archive).
  Bytes sfx = {'M', 'Z'};
  Bytes body = Noise(3000, 7);
  sfx.insert(sfx.end(), body.begin(), body.end());
  sfx.insert(sfx.end(), zip.begin(), zip.end());
  // The ZIP64 locator holds an offset as well, so that too is off by the 3002 bytes in front.
  EXPECT_EQ(count(sfx, members), ReadStatus::kEnd);
  EXPECT_EQ(members, kMembers);

  // Counts that disagree with the directory: refused as damaged, never a
  // quiet end after part of it.
  std::size_t zip64 = zip.size() - 22 - 20 - 56;
  ASSERT_EQ(std::memcmp(&zip[zip64], "PK\x06\x06", 4), 0) << "Info-ZIP's ZIP64 end record";
  struct Case {
    const char* what;
    std::size_t at;  // the byte patched
    std::uint8_t value;
  };
  // 70000 is 0x11170, so the low byte of the total is 0x70: 0x6F makes it 69999 and 0x71 makes it
  // 70001. Spoiling the locator's first byte leaves only the end record's 0xFFFF, or 65535, as a
  // count.
  for (const Case& c :
       {Case{"ZIP64 count one short", zip64 + 32, 0x6F}, Case{"ZIP64 count one over", zip64 + 32, 0x71},
        Case{"no ZIP64 locator", zip64 + 56, 'X'}}) {
    SCOPED_TRACE(c.what);
    Bytes patched = zip;
    // Checks the byte before it is patched, so that a different layout fails here and not as a
    // misleading result below.
    ASSERT_EQ(patched[c.at], c.at == zip64 + 32 ? 0x70 : 'P');
    patched[c.at] = c.value;
    EXPECT_EQ(count(patched, members), ReadStatus::kDamaged);
  }
}

TEST(ZipArchive, LegacySamplesReadFrontToBackToo) {
  if (!std::filesystem::exists(LegacyFixtures()))
    KT_WITHOUT_SAMPLE("no legacy samples at " << LegacyFixtures());
  for (const char* name : {"shrink.zip", "reduce4.zip"}) {
    SCOPED_TRACE(name);
    Bytes zip = ReadFile(LegacyFixtures() / name);
    ASSERT_GT(zip.size(), 22u);
    // Local header, data and central directory stay, so the member has to be found from the front.
    // The size check above keeps the erase within the buffer.
    zip.erase(zip.end() - 22, zip.end());  // no end record
    Expanded result = ExpandAll(MemorySource(zip));
    ASSERT_EQ(result.files.size(), 1u);
    const Bytes& data = result.files.begin()->second;
    // The same CRC is expected of both samples, so each has to unpack to the same data whatever
    // its method.
    EXPECT_EQ(platform::Crc32(0, data.data(), data.size()), 0x8314DDD9u);
    EXPECT_TRUE(result.endMissing);
    // The top seven bits of a DOS date count years from 1980, so 2019 is 39.
    EXPECT_EQ(result.members[0].dosDate >> 9, 2019 - 1980);
  }
}

}  // namespace
}  // namespace kt::test::zip
