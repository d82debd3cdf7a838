// Shrunk and imploded members from the test writer's encoders (which unzip
// and 7-Zip accept) through the ZIP reader: long members that fill and
// thin out the code table, many members, self-extractors, truncation.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/archives/archive_formats.h"
#include "platform/archives/zip_decoders.h"
#include "platform/archives/zip_test_support.h"
#include "support/legacy_zip_writer.h"

namespace kt::test::zip {
namespace {

using platform::MemberInfo;
using platform::ReadStatus;

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// name -> data of every member read, and how the walk ended.
std::map<std::string, std::string> ReadAll(const platform::ArchiveSource& source, ReadStatus& last,
                                           std::vector<std::string>& refused, bool& endMissing) {
  std::map<std::string, std::string> result;
  auto reader = platform::OpenZipArchive(source);
  EXPECT_TRUE(reader);
  if (!reader) return result;
  MemberInfo info;
  while ((last = reader->Next(info)) == ReadStatus::kOk) {
    Bytes data;
    if (ReadMember(*reader, data, 3000) == ReadStatus::kOk) {
      result[info.storedName] = AsString(data);
    } else {
      refused.push_back(info.storedName);
    }
  }
  endMissing = reader->EndIsMissing();
  return result;
}

TEST(ZipLegacyMembers, ShrinkLongIncompressibleAndRepetitive) {
  TempDir dir;
  std::vector<LegacyZipMember> members = {
      {"TEXT.TXT", AsString(TextLike(3 << 20, 1)), LegacyMethod::kShrunk},
      {"NOISE.BIN", AsString(Noise(400000, 2)), LegacyMethod::kShrunk},
      {"ZEROS.BIN", std::string(2 << 20, '\0'), LegacyMethod::kShrunk},
      {"MIXED.BIN",
       AsString(TextLike(200000, 3)) + AsString(Noise(100000, 4)) + AsString(TextLike(300000, 5)),
       LegacyMethod::kShrunk},
      {"ONE.TXT", "x", LegacyMethod::kShrunk},
      {"EMPTY.TXT", "", LegacyMethod::kShrunk},
  };
  for (int flags : {0, 2, 4, 6})
    members.push_back({"IMPLODE" + std::to_string(flags) + ".TXT", AsString(TextLike(300000, 6 + flags)),
                       LegacyMethod::kImploded, static_cast<std::uint16_t>(flags)});
  std::filesystem::path path = dir.path() / "LEGACY.ZIP";
  WriteLegacyZip(path, members);
  FileSource source(path);
  ReadStatus last;
  std::vector<std::string> refused;
  bool endMissing = true;
  auto read = ReadAll(source, last, refused, endMissing);
  EXPECT_EQ(last, ReadStatus::kEnd);
  EXPECT_TRUE(refused.empty()) << refused.front();
  EXPECT_FALSE(endMissing);
  for (const LegacyZipMember& member : members) EXPECT_TRUE(read[member.name] == member.bytes) << member.name;
}

TEST(ZipLegacyMembers, ManyMembersBehindAStubAndTruncated) {
  TempDir dir;
  std::vector<LegacyZipMember> members;
  for (int k = 0; k < 300; ++k) {
    LegacyZipMember member{
        "DIR" + std::to_string(k % 7) + "\\F" + std::to_string(k) + ".DAT",
        AsString(TextLike(static_cast<std::size_t>(50 + k * 131), static_cast<std::uint32_t>(k)))};
    member.method = k % 3 == 0   ? LegacyMethod::kStored
                    : k % 3 == 1 ? LegacyMethod::kShrunk
                                 : LegacyMethod::kImploded;
    member.implodeFlags = static_cast<std::uint16_t>((k % 4) * 2);
    members.push_back(member);
  }
  std::filesystem::path path = dir.path() / "SETUP.EXE";
  WriteLegacyZip(path, members, MzStub(4000));
  Bytes whole = ReadFile(path);
  ReadStatus last;
  std::vector<std::string> refused;
  bool endMissing = true;
  auto read = ReadAll(MemorySource(whole), last, refused, endMissing);
  EXPECT_EQ(read.size(), members.size());
  for (const LegacyZipMember& member : members) EXPECT_TRUE(read[member.name] == member.bytes) << member.name;
  // Without its end: front to back from behind the program, every member
  // whose data is all there.
  Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
  refused.clear();
  read = ReadAll(MemorySource(cut), last, refused, endMissing);
  EXPECT_TRUE(endMissing);
  EXPECT_EQ(last, ReadStatus::kEnd);
  EXPECT_GT(read.size(), members.size() / 2);
  EXPECT_LE(refused.size(), 1u);
  for (const auto& [name, bytes] : read) {
    bool same = false;
    for (const LegacyZipMember& member : members)
      if (member.name == name) same = member.bytes == bytes;
    EXPECT_TRUE(same) << name;
  }
}

// Made by MS-DOS: the attribute byte as DOS keeps it, and the directory
// bit marking a directory whose name has no slash.
TEST(ZipLegacyMembers, DosAttributesAndDates) {
  TempDir dir;
  std::vector<LegacyZipMember> members = {
      {"ALL.SYS", "x", LegacyMethod::kStored, 0, 0x1234, 0x5678, 0x27},
      {"PLAIN.TXT", "y", LegacyMethod::kShrunk, 0, 0x1A21, 0x6000, 0x20},
      {"SUBDIR", "", LegacyMethod::kStored, 0, 0x1A21, 0x6000, 0x10},
  };
  std::filesystem::path path = dir.path() / "ATTRS.ZIP";
  WriteLegacyZip(path, members);
  FileSource source(path);
  auto reader = platform::OpenZipArchive(source);
  ASSERT_TRUE(reader);
  MemberInfo info;
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  EXPECT_EQ(info.attributes, 0x07);
  EXPECT_EQ(info.dosDate, 0x1234);
  EXPECT_EQ(info.dosTime, 0x5678);
  EXPECT_FALSE(info.isDirectory);
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  EXPECT_EQ(info.attributes, 0x00);
  EXPECT_EQ(info.method, "1");
  ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
  EXPECT_TRUE(info.isDirectory);
  EXPECT_EQ(reader->Next(info), ReadStatus::kEnd);
}

TEST(ZipLegacyMembers, ShrinkStreamsCutShortAreDamaged) {
  std::string text = AsString(TextLike(600000, 9));
  std::string packed = ShrinkBytes(text);
  Bytes stream(packed.begin(), packed.end());
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 2}) {
    Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
    MemoryInput input(part, 4096);
    auto decoder = platform::MakeShrinkDecoder(input, text.size());
    Bytes out;
    EXPECT_EQ(Drain(*decoder, out), ReadStatus::kDamaged) << keep;
  }
}

}  // namespace
}  // namespace kt::test::zip
