// The legacy ZIP writer: what it writes passes Info-ZIP's and 7-Zip's
// tests, and our own decoders give back every member byte for byte.
#include "support/legacy_zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archives/crc.h"
#include "platform/archives/zip_decoders.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

using platform::ReadStatus;

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Exit status and standard output of a shell command.
int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TextLike(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"ledger ", "invoice ", "total ",    "account\r\n", "kestrel ", "1991 ",
                                "paid ",   "due ",     "customer ", "item ",       "tally\r\n"};
  std::string out;
  std::uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 11];
    if ((x & 0xF00) == 0) out += std::to_string(x % 100000);
  }
  out.resize(size);
  return out;
}

std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed | 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

struct Variant {
  const char* tag;
  LegacyMethod method;
  std::uint16_t flags;
};
const Variant kVariants[] = {
    {"ST", LegacyMethod::kStored, 0},   {"SH", LegacyMethod::kShrunk, 0},
    {"I0", LegacyMethod::kImploded, 0}, {"I2", LegacyMethod::kImploded, 2},
    {"I4", LegacyMethod::kImploded, 4}, {"I6", LegacyMethod::kImploded, 6},
};

class StringInput : public platform::ByteInput {
 public:
  explicit StringInput(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, data);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

struct Written {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::string packed;
};

// The local headers one after another, from the first.
std::vector<Written> ReadLocalHeaders(const std::filesystem::path& path, std::size_t start) {
  std::string zip = ReadFile(path);
  std::vector<Written> members;
  std::size_t at = start;
  while (at + 30 <= zip.size() && Little(zip, at, 4) == 0x04034B50u) {
    Written w;
    w.flags = static_cast<std::uint16_t>(Little(zip, at + 6, 2));
    w.method = static_cast<std::uint16_t>(Little(zip, at + 8, 2));
    w.crc = Little(zip, at + 14, 4);
    std::uint32_t packedSize = Little(zip, at + 18, 4);
    w.size = Little(zip, at + 22, 4);
    std::size_t nameLength = Little(zip, at + 26, 2);
    std::size_t data = at + 30 + nameLength + Little(zip, at + 28, 2);
    w.name = zip.substr(at + 30, nameLength);
    w.packed = zip.substr(data, packedSize);
    members.push_back(std::move(w));
    at = data + packedSize;
  }
  return members;
}

// The whole output of a decoder, or a failure.
::testing::AssertionResult DecodesTo(std::unique_ptr<platform::Decoder> decoder,
                                     const std::string& expected) {
  if (!decoder) return ::testing::AssertionFailure() << "no decoder";
  std::string out;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    std::size_t got = 0;
    ReadStatus status = decoder->Produce(buffer.data(), buffer.size(), got);
    if (status != ReadStatus::kOk)
      return ::testing::AssertionFailure() << "damaged after " << out.size() << " bytes";
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), got);
    if (out.size() > expected.size()) return ::testing::AssertionFailure() << "too long";
  }
  if (out != expected) return ::testing::AssertionFailure() << "differs, " << out.size() << " bytes";
  return ::testing::AssertionSuccess();
}

class LegacyZipWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    members_ = new std::vector<LegacyZipMember>();
    many_ = new std::vector<LegacyZipMember>();
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"SHORT", "Kestrel Tallybook\r\n"},
        {"LONG", TextLike(3 << 20, 1)},  // fills the shrink table many times over
        {"NOISE", Noise(600'000, 2)},
        {"ZEROS", std::string(1 << 20, '\0')},
        {"ABAB",
         [] {
           std::string s;
           while (s.size() < 300'000) s += "ab";
           return s;
         }()},
    };
    for (const Variant& variant : kVariants) {
      for (const auto& [name, bytes] : inputs) {
        LegacyZipMember member;
        member.name = std::string(variant.tag) + name + ".BIN";
        member.bytes = bytes;
        member.method = variant.method;
        member.implodeFlags = variant.flags;
        members_->push_back(std::move(member));
      }
    }
    WriteLegacyZip(folder_->path() / "methods.zip", *members_);

    // Many small members behind a self-extractor's stub, in folders, with
    // dates, times and attributes of their own.
    for (int i = 0; i < 400; ++i) {
      const Variant& variant = kVariants[static_cast<std::size_t>(i) % std::size(kVariants)];
      LegacyZipMember member;
      char name[32];
      std::snprintf(name, sizeof name, "DIR%d\\FILE%04d.%s", i % 3, i, variant.tag);
      member.name = name;
      member.bytes = TextLike(static_cast<std::size_t>(i * 37 % 3000), static_cast<std::uint32_t>(i));
      member.method = variant.method;
      member.implodeFlags = variant.flags;
      member.dosDate = static_cast<std::uint16_t>((10 + i % 10) << 9 | (1 + i % 12) << 5 | (1 + i % 28));
      member.dosTime = static_cast<std::uint16_t>((i % 24) << 11 | (i % 60) << 5 | (i % 30));
      member.dosAttributes = i % 2 ? 0x20 : 0x21;
      member.versionNeeded = i % 5 == 0 ? 20 : 10;
      many_->push_back(std::move(member));
    }
    WriteLegacyZip(folder_->path() / "many.exe", *many_, MzStub());
  }
  static void TearDownTestSuite() {
    delete many_;
    delete members_;
    delete folder_;
  }

  static std::filesystem::path Methods() { return folder_->path() / "methods.zip"; }
  static std::filesystem::path Many() { return folder_->path() / "many.exe"; }

  static void ExpectDecoded(const std::filesystem::path& path, std::size_t start,
                            const std::vector<LegacyZipMember>& members, bool shrunk) {
    std::vector<Written> written = ReadLocalHeaders(path, start);
    ASSERT_EQ(written.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Written& w = written[i];
      const LegacyZipMember& member = members[i];
      SCOPED_TRACE(w.name);
      EXPECT_EQ(w.name, member.name);
      EXPECT_EQ(w.size, member.bytes.size());
      EXPECT_EQ(w.crc, platform::Crc32(0, member.bytes.data(), member.bytes.size()));
      StringInput input(w.packed);
      if (w.method == 1 && shrunk) {
        EXPECT_TRUE(DecodesTo(platform::MakeShrinkDecoder(input, w.size), member.bytes));
      } else if (w.method == 6 && !shrunk) {
        EXPECT_TRUE(DecodesTo(platform::MakeImplodeDecoder(input, w.size, w.flags), member.bytes));
      } else if (w.method == 0) {
        EXPECT_EQ(w.packed, member.bytes);
      }
    }
  }

  static TempDir* folder_;
  static std::vector<LegacyZipMember>* members_;
  static std::vector<LegacyZipMember>* many_;
};

TempDir* LegacyZipWriterTest::folder_ = nullptr;
std::vector<LegacyZipMember>* LegacyZipWriterTest::members_ = nullptr;
std::vector<LegacyZipMember>* LegacyZipWriterTest::many_ = nullptr;

TEST_F(LegacyZipWriterTest, InfoZipUnzipAcceptsEveryMember) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "needs unzip";
  for (const auto& path : {Methods(), Many()}) {
    std::string output;
    EXPECT_EQ(RunCommand("unzip -tq '" + path.string() + "'", &output), 0) << output;
  }
}

TEST_F(LegacyZipWriterTest, SevenZipAcceptsEveryMember) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "needs 7zip";
  for (const auto& path : {Methods(), Many()}) {
    std::string output;
    EXPECT_EQ(RunCommand("7zz t -tzip '" + path.string() + "'", &output), 0) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
  }
}

// The headers say MS-DOS, the version, the date, time and attributes asked
// for, as another reader sees them.
TEST_F(LegacyZipWriterTest, HeadersAsAnotherReaderSeesThem) {
  if (!HaveTool("zipinfo")) GTEST_SKIP() << "needs unzip";
  std::string output;
  ASSERT_EQ(RunCommand("zipinfo -T '" + Many().string() + "'", &output), 0) << output;
  auto line = [&](const std::string& name) {
    std::size_t end = output.find(" " + name + "\n");
    std::size_t begin = output.rfind('\n', end);
    return end == std::string::npos ? std::string() : output.substr(begin + 1, end - begin - 1);
  };
  // Read-only and archive, version 2.0, 1990-01-01 00:00:00.
  std::string first = line("DIR0\\FILE0000.ST");
  EXPECT_EQ(first.substr(0, 7), "-r--a--") << output;
  EXPECT_NE(first.find(" 2.0 fat "), std::string::npos) << first;
  EXPECT_NE(first.find(" stor 19900101.000000"), std::string::npos) << first;
  // Archive only, version 1.0, 1991-02-02 01:01:02 (DOS keeps seconds in twos).
  std::string second = line("DIR1\\FILE0001.SH");
  EXPECT_EQ(second.substr(0, 7), "-rw-a--") << output;
  EXPECT_NE(second.find(" 1.0 fat "), std::string::npos) << second;
  EXPECT_NE(second.find(" shrk 19910202.010102"), std::string::npos) << second;
  EXPECT_NE(output.find("400 files"), std::string::npos) << output;
}

TEST_F(LegacyZipWriterTest, OurImplodeDecoderReadsEveryMemberBack) {
  ExpectDecoded(Methods(), 0, *members_, false);
  ExpectDecoded(Many(), MzStub().size(), *many_, false);
}

TEST_F(LegacyZipWriterTest, OurShrinkDecoderReadsEveryMemberBack) {
  StringInput probe("");
  ASSERT_TRUE(platform::MakeShrinkDecoder(probe, 0)) << "the shrink decoder's factory made none";
  ExpectDecoded(Methods(), 0, *members_, true);
  ExpectDecoded(Many(), MzStub().size(), *many_, true);
}

}  // namespace
}  // namespace kt::test
