// The implode decoder: the real sample, the four variants from our encoder,
// a hand-made stream, and streams cut short, damaged or impossible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archives/crc.h"
#include "platform/archives/zip_decoders.h"
#include "support/legacy_zip_writer.h"
#include "support/shared_samples.h"

namespace kt::test {
namespace {

using platform::ReadStatus;

class StringInput : public platform::ByteInput {
 public:
  explicit StringInput(std::string bytes, bool failAtEnd = false)
      : bytes_(std::move(bytes)), failAtEnd_(failAtEnd) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    // Small pieces, so refills land inside trees and tokens.
    std::size_t n = std::min({size, std::size_t{3}, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, data);
    at_ += n;
    if (n == 0 && failAtEnd_) failed_ = true;
    return n;
  }
  bool Failed() const override { return failed_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  bool failAtEnd_;
  bool failed_ = false;
};

struct Decoded {
  ReadStatus status = ReadStatus::kOk;
  std::string bytes;
};

Decoded Decode(const std::string& stream, std::uint64_t size, std::uint16_t flags, std::size_t chunk = 4096,
               bool failAtEnd = false) {
  StringInput input(stream, failAtEnd);
  auto decoder = platform::MakeImplodeDecoder(input, size, flags);
  Decoded result;
  std::vector<std::uint8_t> buffer(chunk);
  for (int calls = 0; calls < 10'000'000; ++calls) {
    std::size_t got = 0;
    result.status = decoder->Produce(buffer.data(), buffer.size(), got);
    if (got > buffer.size()) ADD_FAILURE() << "got more than asked";
    if (result.status != ReadStatus::kOk || got == 0) return result;
    result.bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    if (result.bytes.size() > size) {
      ADD_FAILURE() << "more than the original size";
      return result;
    }
  }
  ADD_FAILURE() << "the decoder never ended";
  return result;
}

struct Sample {
  std::string stream;
  std::uint64_t size = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::filesystem::path SamplePath() { return SharedSamples() / "fixtures" / "zip-legacy" / "implode.zip"; }

// The one member of the real sample, from its local header.
bool LoadSample(Sample& sample) {
  std::ifstream in(SamplePath(), std::ios::binary);
  if (!in) return false;
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Little(zip, 0, 4), 0x04034B50u);
  EXPECT_EQ(Little(zip, 8, 2), 6u);
  sample.flags = static_cast<std::uint16_t>(Little(zip, 6, 2));
  sample.crc = Little(zip, 14, 4);
  sample.size = Little(zip, 22, 4);
  std::size_t start = 30 + Little(zip, 26, 2) + Little(zip, 28, 2);
  sample.stream = zip.substr(start, Little(zip, 18, 4));
  return true;
}

std::uint32_t Crc(const std::string& bytes) { return platform::Crc32(0, bytes.data(), bytes.size()); }

TEST(ImplodeDecoder, RealSampleInAnyChunkSize) {
  Sample sample;
  if (!LoadSample(sample)) KT_WITHOUT_SAMPLE("no " << SamplePath());
  ASSERT_EQ(sample.size, 2048u);
  ASSERT_EQ(sample.crc, 0x8314DDD9u);
  for (std::size_t chunk : {1, 5, 300, 4096}) {
    SCOPED_TRACE(chunk);
    Decoded decoded = Decode(sample.stream, sample.size, sample.flags, chunk);
    EXPECT_EQ(decoded.status, ReadStatus::kOk);
    EXPECT_EQ(decoded.bytes.size(), 2048u);
    EXPECT_EQ(Crc(decoded.bytes), 0x8314DDD9u);
  }
}

TEST(ImplodeDecoder, StopsAtTheOriginalSize) {
  Sample sample;
  if (!LoadSample(sample)) KT_WITHOUT_SAMPLE("no " << SamplePath());
  std::string whole = Decode(sample.stream, sample.size, sample.flags).bytes;
  Decoded part = Decode(sample.stream, 1000, sample.flags, 333);
  EXPECT_EQ(part.status, ReadStatus::kOk);
  EXPECT_EQ(part.bytes, whole.substr(0, 1000));
  // Nothing to produce: the stream is not even looked at.
  Decoded none = Decode("", 0, 0);
  EXPECT_EQ(none.status, ReadStatus::kOk);
  EXPECT_TRUE(none.bytes.empty());
}

// Every byte the stream needs is missing in turn: damage, never a hang, and
// what came out before is the right data.
TEST(ImplodeDecoder, EveryCutIsDamaged) {
  Sample sample;
  if (!LoadSample(sample)) KT_WITHOUT_SAMPLE("no " << SamplePath());
  std::string whole = Decode(sample.stream, sample.size, sample.flags).bytes;
  for (std::size_t keep = 0; keep < sample.stream.size(); ++keep) {
    SCOPED_TRACE(keep);
    Decoded decoded = Decode(sample.stream.substr(0, keep), sample.size, sample.flags, 64);
    EXPECT_EQ(decoded.status, ReadStatus::kDamaged);
    EXPECT_EQ(decoded.bytes, whole.substr(0, decoded.bytes.size()));
  }
  Decoded failing = Decode(sample.stream.substr(0, 40), sample.size, sample.flags, 64, true);
  EXPECT_EQ(failing.status, ReadStatus::kDamaged);
}

TEST(ImplodeDecoder, FlippedBytesNeverCrash) {
  Sample sample;
  if (!LoadSample(sample)) KT_WITHOUT_SAMPLE("no " << SamplePath());
  for (std::size_t at = 0; at < sample.stream.size(); ++at) {
    for (int mask : {0x01, 0x80, 0xFF}) {
      std::string stream = sample.stream;
      stream[at] = static_cast<char>(stream[at] ^ mask);
      Decoded decoded = Decode(stream, sample.size, sample.flags, 512);
      if (decoded.status == ReadStatus::kOk) {
        EXPECT_EQ(decoded.bytes.size(), sample.size);
      }
    }
  }
}

std::string TextLike(std::size_t size) {
  static const char* words[] = {"ledger ", "invoice ", "total ", "account\r\n", "tally ", "1991 ", "paid "};
  std::string out;
  std::uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 7];
  }
  out.resize(size);
  return out;
}

std::string Noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

TEST(ImplodeDecoder, DecodesTheFourVariantsOfOurEncoder) {
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"one byte", "x"},
      {"two bytes", "xx"},
      {"text", TextLike(200'000)},
      {"noise", Noise(50'000)},
      // Runs far longer than the longest match: length code 63 and its byte.
      {"zeros", std::string(100'000, '\0')},
      // Repeats at the far edge of each window.
      {"8 K period", Noise(8192) + Noise(8192) + Noise(8192)},
      {"4 K period", Noise(4096) + Noise(4096) + Noise(4096)},
  };
  for (std::uint16_t flags : {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{4}, std::uint16_t{6}}) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(std::string(name) + ", flags " + std::to_string(flags));
      std::string stream = ImplodeBytes(data, flags);
      Decoded decoded = Decode(stream, data.size(), flags, 1000);
      EXPECT_EQ(decoded.status, ReadStatus::kOk);
      EXPECT_TRUE(decoded.bytes == data);
    }
  }
  // The windows really are used: a period of 8 K packs only with the 8 K one.
  std::string period = Noise(8192) + Noise(8192);
  EXPECT_LT(ImplodeBytes(period, 2).size(), period.size() * 3 / 4);
  EXPECT_GT(ImplodeBytes(period, 0).size(), period.size() * 3 / 4);
}

// A stream made by hand, without our encoder: two trees of 64 codes of 6
// bits each, so that symbol s has the code 63 - s (the format hands the
// lowest codes to the highest symbols), sent top bit first.
class HandStream {
 public:
  explicit HandStream(std::uint8_t table = 0xF5) {
    for (int tree = 0; tree < 2; ++tree) {
      Put(3, 8);  // four bytes follow
      for (int i = 0; i < 4; ++i) Put(table, 8);
    }
  }
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (count_ % 8 == 0) bytes_.push_back('\0');
      if (value >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (count_ % 8));
      ++count_;
    }
  }
  void Symbol(int symbol) {
    for (int bit = 5; bit >= 0; --bit) Put(static_cast<std::uint32_t>(63 - symbol) >> bit & 1, 1);
  }
  void Literal(char c) {
    Put(1, 1);
    Put(static_cast<std::uint8_t>(c), 8);
  }
  void Match(std::uint32_t distance, int length) {
    Put(0, 1);
    Put(distance - 1, 6);
    Symbol(static_cast<int>((distance - 1) >> 6));
    Symbol(length - 2);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int count_ = 0;
};

TEST(ImplodeDecoder, HandMadeStreamReadsZerosBeforeTheStart) {
  HandStream stream;
  stream.Literal('A');
  stream.Match(3, 4);  // two bytes before the start, then "A", then the first zero again
  stream.Literal('B');
  stream.Match(70, 5);  // a distance with a high part
  Decoded decoded = Decode(stream.bytes(), 11, 0);
  EXPECT_EQ(decoded.status, ReadStatus::kOk);
  EXPECT_EQ(decoded.bytes, std::string("A\0\0A\0B\0\0\0\0\0", 11));
}

TEST(ImplodeDecoder, ImpossibleTreesAreDamaged) {
  struct Case {
    const char* name;
    std::string stream;
  };
  auto tables = [](std::vector<std::uint8_t> lengthTable) {
    std::string out;
    out.push_back(static_cast<char>(lengthTable.size() - 1));
    for (std::uint8_t byte : lengthTable) out.push_back(static_cast<char>(byte));
    HandStream rest;
    return out + rest.bytes().substr(5) + std::string(8, '\0');
  };
  const std::vector<Case> cases = {
      {"over-subscribed (64 codes of 5 bits)", HandStream(0xF4).bytes() + std::string(8, '\0')},
      {"incomplete (64 codes of 7 bits)", HandStream(0xF6).bytes() + std::string(8, '\0')},
      {"too few lengths", tables({0xF5, 0xF5, 0xF5})},
      {"too many lengths", tables({0xF5, 0xF5, 0xF5, 0xF5, 0x05})},
      {"a 1-bit code among 63 of 6 bits", tables({0x00, 0xF5, 0xF5, 0xF5, 0xE5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded decoded = Decode(c.stream, 100, 0);
    EXPECT_EQ(decoded.status, ReadStatus::kDamaged);
    EXPECT_TRUE(decoded.bytes.empty());
  }
  // A literal tree that is impossible is caught too.
  std::string badLiterals = std::string(1, '\x0F') + std::string(16, '\xF6') + HandStream().bytes();
  EXPECT_EQ(Decode(badLiterals, 100, 4).status, ReadStatus::kDamaged);
}

}  // namespace
}  // namespace kt::test
