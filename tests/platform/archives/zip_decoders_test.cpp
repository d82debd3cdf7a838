// The ZIP method decoders on their own: the real legacy samples, streams
// made by hand for the rules the samples do not reach, input that ends
// early or holds impossible codes, and the original-size limit.
#include "platform/archives/zip_decoders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/archives/archive_formats.h"
#include "platform/archives/crc.h"
#include "platform/archives/zip_test_support.h"

namespace kt::test::zip {
namespace {

using platform::ReadStatus;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Decodes input with a decoder made by make; the last status, out holds
// what came out.
template <typename Make>
ReadStatus DecodeWith(Make make, const Bytes& input, std::uint64_t size, Bytes& out,
                      std::size_t inChunk = 1 << 20, std::size_t outChunk = 5000) {
  MemoryInput in(input, inChunk);
  std::unique_ptr<platform::Decoder> decoder = make(in, size);
  if (!decoder) return ReadStatus::kUnsupported;
  return Drain(*decoder, out, outChunk);
}

auto Shrink = [](platform::ByteInput& in, std::uint64_t size) {
  return platform::MakeShrinkDecoder(in, size);
};
auto Stored = [](platform::ByteInput& in, std::uint64_t size) {
  return platform::MakeStoredDecoder(in, size);
};
auto Inflate = [](platform::ByteInput& in, std::uint64_t size) {
  return platform::MakeInflateDecoder(in, size);
};
auto ReduceBy(int factor) {
  return [factor](platform::ByteInput& in, std::uint64_t size) {
    return platform::MakeReduceDecoder(in, size, factor);
  };
}

struct Sample {
  const char* file;
  int method;
};
const Sample kSamples[] = {{"shrink.zip", 1}, {"reduce4.zip", 5}, {"implode.zip", 6}};

TEST(ZipLegacySamples, ExpandThroughTheReaderToTheKnownBytes) {
  if (!std::filesystem::exists(LegacyFixtures()))
    KT_WITHOUT_SAMPLE("no legacy samples at " << LegacyFixtures());
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    FileSource source(LegacyFixtures() / sample.file);
    auto reader = platform::OpenZipArchive(source);
    ASSERT_TRUE(reader);
    platform::MemberInfo info;
    ASSERT_EQ(reader->Next(info), ReadStatus::kOk);
    EXPECT_EQ(info.method, std::to_string(sample.method));
    EXPECT_EQ(info.size, 2048u);
    Bytes data;
    ReadStatus status = ReadMember(*reader, data);
    ASSERT_EQ(status, ReadStatus::kOk);
    EXPECT_EQ(data.size(), 2048u);
    EXPECT_EQ(platform::Crc32(0, data.data(), data.size()), 0x8314DDD9u);
    EXPECT_EQ(reader->Next(info), ReadStatus::kEnd);
  }
}

// Every cut of a sample's stream is damage, or (when only padding bits
// were cut) the whole output; the tail of the bytes is never made up.
TEST(ZipLegacySamples, TruncatedStreamsAreDamaged) {
  if (!std::filesystem::exists(LegacyFixtures()))
    KT_WITHOUT_SAMPLE("no legacy samples at " << LegacyFixtures());
  for (const Sample& sample : {kSamples[0], kSamples[1]}) {
    SCOPED_TRACE(sample.file);
    Bytes stream = FirstMemberData(ReadFile(LegacyFixtures() / sample.file));
    Bytes whole;
    auto make = [&](platform::ByteInput& in, std::uint64_t size) {
      return sample.method == 1 ? platform::MakeShrinkDecoder(in, size)
                                : platform::MakeReduceDecoder(in, size, sample.method - 1);
    };
    ASSERT_EQ(DecodeWith(make, stream, 2048, whole), ReadStatus::kOk);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), out;
      ReadStatus status = DecodeWith(make, part, 2048, out, 3, 100);
      if (status == ReadStatus::kOk) {
        EXPECT_EQ(out, whole) << "cut at " << cut;
      } else {
        EXPECT_EQ(status, ReadStatus::kDamaged) << "cut at " << cut;
      }
    }
    // Asked for less, a decoder stops there.
    Bytes head;
    ASSERT_EQ(DecodeWith(make, stream, 1000, head, 1 << 20, 4096), ReadStatus::kOk);
    EXPECT_EQ(head, Bytes(whole.begin(), whole.begin() + 1000));
  }
}

// Shrink streams of 9-bit codes unless a case says otherwise.
Bytes ShrinkCodes(std::initializer_list<std::pair<std::uint32_t, int>> codes) {
  LsbBitWriter writer;
  for (auto [code, bits] : codes) writer.Put(code, bits);
  return writer.bytes();
}

TEST(ShrinkDecoder, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string expected;  // empty: damaged
  };
  const Case cases[] = {
      {"literals, then a code made from them", ShrinkCodes({{'A', 9}, {'B', 9}, {257, 9}}), "ABAB"},
      {"the code being made, used at once", ShrinkCodes({{'A', 9}, {257, 9}}), "AAA"},
      {"code size raised to 10 bits", ShrinkCodes({{'A', 9}, {256, 9}, {1, 9}, {'B', 10}, {257, 10}}),
       "ABAB"},
      // 257 = AB, 258 = BA, 259 = ABC: the clear keeps 257 (259 extends it)
      // and frees 258 and 259, which are then made again lowest first.
      {"partial clear frees leaves only",
       ShrinkCodes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {258, 9}, {257, 9}, {259, 9}}),
       "ABABCCCABCCA"},
      {"a cleared code that is not the next free one",
       ShrinkCodes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {259, 9}}), ""},
      {"an unknown control code", ShrinkCodes({{'A', 9}, {256, 9}, {3, 9}, {'B', 9}}), ""},
      {"code size past 13 bits",
       ShrinkCodes({{'A', 9},
                    {256, 9},
                    {1, 9},
                    {256, 10},
                    {1, 10},
                    {256, 11},
                    {1, 11},
                    {256, 12},
                    {1, 12},
                    {256, 13},
                    {1, 13},
                    {'B', 13}}),
       ""},
      {"a first code that is no byte", ShrinkCodes({{300, 9}}), ""},
      {"a code not yet made", ShrinkCodes({{'A', 9}, {400, 9}}), ""},
      {"input ends early", ShrinkCodes({{'A', 9}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    std::uint64_t size = c.expected.empty() ? 64 : c.expected.size();
    ReadStatus status = DecodeWith(Shrink, c.stream, size, out, 1, 1);
    if (c.expected.empty()) {
      EXPECT_EQ(status, ReadStatus::kDamaged);
    } else {
      EXPECT_EQ(status, ReadStatus::kOk);
      EXPECT_EQ(Text(out), c.expected);
    }
  }
}

// A reduce stream with every follower set empty, so that each byte of the
// inner stream is written as 8 raw bits.
Bytes RawReduce(const Bytes& inner) {
  LsbBitWriter writer;
  for (int j = 0; j < 256; ++j) writer.Put(0, 6);
  for (std::uint8_t byte : inner) writer.Put(byte, 8);
  return writer.bytes();
}

// The inner-stream bytes of a copy of length (>= 3) from distance back;
// its escape byte must not be 0, which stands for a DLE of its own.
Bytes ReduceCopy(int factor, int length, int distance) {
  int mask = 0xFF >> factor;
  int high = (distance - 1) >> 8;
  int extra = length - 3;
  Bytes bytes = {144, static_cast<std::uint8_t>(high << (8 - factor) | std::min(extra, mask))};
  if (extra >= mask) bytes.push_back(static_cast<std::uint8_t>(extra - mask));
  bytes.push_back(static_cast<std::uint8_t>((distance - 1) & 0xFF));
  return bytes;
}

TEST(ReduceDecoder, CopiesFollowEachFactorsSplit) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    int farthest = 256 << factor;  // 512, 1,024, 2,048, 4,096
    int longest = (0xFF >> factor) + 255 + 3;
    Bytes prefix = Noise(static_cast<std::size_t>(farthest), static_cast<std::uint32_t>(factor));
    for (auto& b : prefix)
      if (b == 144) b = 145;
    Bytes inner = prefix, expected = prefix;
    auto copy = [&](int length, int distance) {
      Bytes escape = ReduceCopy(factor, length, distance);
      inner.insert(inner.end(), escape.begin(), escape.end());
      for (int k = 0; k < length; ++k)
        expected.push_back(expected[expected.size() - static_cast<std::size_t>(distance)]);
    };
    copy(4, 1);
    copy(3, 257);
    copy(longest, farthest);
    copy((0xFF >> factor) + 2, 300);           // one short of needing the extra byte
    copy((0xFF >> factor) + 3, 2);             // the shortest with it
    inner.insert(inner.end(), {144, 0, 'x'});  // a DLE of its own
    expected.insert(expected.end(), {144, 'x'});
    Bytes out;
    ASSERT_EQ(DecodeWith(ReduceBy(factor), RawReduce(inner), expected.size(), out, 7, 333), ReadStatus::kOk);
    EXPECT_EQ(out, expected);
  }
}

TEST(ReduceDecoder, BadInput) {
  Bytes out;
  // A copy reaching before the first byte gives zeros.
  Bytes zeros = RawReduce({'a', 144, 0x01, 9});
  ASSERT_EQ(DecodeWith(ReduceBy(2), zeros, 5, out), ReadStatus::kOk);
  EXPECT_EQ(out, (Bytes{'a', 0, 0, 0, 0}));
  // A follower set of more than 32 bytes.
  LsbBitWriter big;
  big.Put(33, 6);
  for (int k = 0; k < 40; ++k) big.Put(0, 8);
  EXPECT_EQ(DecodeWith(ReduceBy(1), big.bytes(), 10, out), ReadStatus::kDamaged);
  // A follower index past the end of its set: set 0 holds 3 bytes, so an
  // index takes 2 bits and 3 is past it.
  LsbBitWriter index;
  for (int j = 255; j >= 0; --j) {
    index.Put(j == 0 ? 3 : 0, 6);
    if (j == 0)
      for (int k = 0; k < 3; ++k) index.Put('a' + static_cast<std::uint32_t>(k), 8);
  }
  index.Put(0, 1);
  index.Put(3, 2);
  EXPECT_EQ(DecodeWith(ReduceBy(1), index.bytes(), 1, out), ReadStatus::kDamaged);
  // The follower sets cut short, and the data ending before the size.
  EXPECT_EQ(DecodeWith(ReduceBy(3), Bytes(100, 0), 1, out), ReadStatus::kDamaged);
  EXPECT_EQ(DecodeWith(ReduceBy(3), RawReduce({'a', 'b'}), 3, out), ReadStatus::kDamaged);
}

Bytes RawDeflate(const Bytes& data, int level = 6) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(InflateDecoder, StreamsInAnyChunksAndStopsAtTheSize) {
  Bytes data = TextLike(3 << 20, 7);
  Bytes noise = Noise(200000, 3);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes packed = RawDeflate(data);
  Bytes out;
  ASSERT_EQ(DecodeWith(Inflate, packed, data.size(), out, 1 << 20, 100000), ReadStatus::kOk);
  EXPECT_EQ(out, data);
  ASSERT_EQ(DecodeWith(Inflate, packed, data.size(), out, 1, 70000), ReadStatus::kOk);
  EXPECT_EQ(out, data);
  ASSERT_EQ(DecodeWith(Inflate, packed, 12345, out), ReadStatus::kOk);
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 12345));
}

TEST(InflateDecoder, DamagedStreams) {
  Bytes data = TextLike(100000, 2);
  Bytes packed = RawDeflate(data);
  Bytes out;
  // The stream ends before the size the header gave.
  EXPECT_EQ(DecodeWith(Inflate, packed, data.size() + 1, out), ReadStatus::kDamaged);
  // The input ends inside the stream.
  Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  EXPECT_EQ(DecodeWith(Inflate, cut, data.size(), out), ReadStatus::kDamaged);
  // A block type that does not exist.
  EXPECT_EQ(DecodeWith(Inflate, Bytes{0x07, 0, 0, 0}, 10, out), ReadStatus::kDamaged);
  EXPECT_EQ(DecodeWith(Inflate, Bytes{}, 10, out), ReadStatus::kDamaged);
}

TEST(StoredDecoder, CopiesAndNeedsEveryByte) {
  Bytes data = Noise(70000, 5), out;
  ASSERT_EQ(DecodeWith(Stored, data, data.size(), out, 999, 4096), ReadStatus::kOk);
  EXPECT_EQ(out, data);
  ASSERT_EQ(DecodeWith(Stored, data, 10, out), ReadStatus::kOk);
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 10));
  EXPECT_EQ(DecodeWith(Stored, data, data.size() + 1, out), ReadStatus::kDamaged);
}

}  // namespace
}  // namespace kt::test::zip
