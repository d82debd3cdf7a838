// Arbitrary bytes read as a journal, segment after segment as a rollback
// reads them: a segment that counts decodes to the header it re-encodes
// to, its records fill it exactly, any one byte of its records changed
// makes it torn, and a file with one is taken for a journal of ours. The
// same bytes, cut into records and written as a segment, read back whole
// and the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/drives/hard_disk/journal_format.h"

namespace {

using namespace kt::platform::journal;

class Bytes : public JournalSource {
 public:
  explicit Bytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
    KT_FUZZ_CHECK(offset <= bytes_.size() && size <= bytes_.size() - offset, "a read past the journal's end");
    std::memcpy(data, bytes_.data() + offset, size);
    return 0;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The segments that count, as a scan finds them.
std::vector<FoundSegment> Segments(const JournalSource& journal) {
  std::vector<FoundSegment> found;
  std::uint64_t position = 0;
  for (std::uint32_t number = 0;; ++number) {
    FoundSegment segment;
    if (ReadSegment(journal, position, number, segment) != SegmentRead::kWhole) break;
    KT_FUZZ_CHECK(segment.end > position && segment.end <= journal.Size(), "a segment outside the journal");
    found.push_back(segment);
    position = segment.end;
  }
  return found;
}

void CheckRead(const std::uint8_t* data, std::size_t size) {
  Bytes journal(std::vector<std::uint8_t>(data, data + size));
  const std::vector<FoundSegment> segments = Segments(journal);
  KT_FUZZ_CHECK(segments.empty() || CouldBeJournal(data, size),
                "a journal with whole segments taken for another file");
  for (const FoundSegment& segment : segments) {
    std::uint8_t encoded[kHeaderSize];
    EncodeHeader(segment.header, encoded);
    SegmentHeader decoded;
    KT_FUZZ_CHECK(DecodeHeader(encoded, decoded) == HeaderKind::kValid && decoded == segment.header,
                  "a header that does not survive its encoding");
    std::uint64_t records = 0;
    KT_FUZZ_CHECK(ForEachRecord(journal, segment,
                                [&](const RecordHead& head, const std::uint8_t*) {
                                  records += kRecordHead + head.length;
                                  return 0;
                                }) == 0,
                  "a whole segment whose records cannot be read");
    KT_FUZZ_CHECK(records == segment.header.recordBytes, "records that do not fill their segment");
    if (records == 0) continue;
    const std::size_t flip = static_cast<std::size_t>(segment.records + segment.header.checksum % records);
    journal.bytes()[flip] ^= 0x01;
    FoundSegment torn;
    KT_FUZZ_CHECK(ReadSegment(journal, segment.records - kHeaderSize, segment.header.segment, torn) !=
                      SegmentRead::kWhole,
                  "a changed record still counts");
    journal.bytes()[flip] ^= 0x01;
  }
}

// The input cut into records (a length byte, then that many bytes) and
// written as one segment.
void CheckWritten(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> body;
  std::vector<std::vector<std::uint8_t>> written;
  Checksum sum;
  std::uint32_t count = 0;
  for (std::size_t at = 0; at < size;) {
    const std::size_t wanted = data[at++];
    const std::size_t length = std::min(wanted, size - at);
    std::uint8_t head[kRecordHead];
    EncodeRecordHead({at * kSector, static_cast<std::uint32_t>(length), count % 2}, head);
    sum.Add(head, kRecordHead);
    sum.Add(data + at, length);
    body.insert(body.end(), head, head + kRecordHead);
    body.insert(body.end(), data + at, data + at + length);
    written.emplace_back(data + at, data + at + length);
    at += length;
    ++count;
  }
  SegmentHeader header;
  header.fileSize = size;
  header.records = count;
  header.recordBytes = body.size();
  header.checksum = sum.Value();
  header.device = size * 7;
  header.inode = ~size;
  header.flags = size % 2 ? kGrows : 0;
  std::vector<std::uint8_t> file(kHeaderSize);
  EncodeHeader(header, file.data());
  file.insert(file.end(), body.begin(), body.end());
  Bytes journal(std::move(file));
  FoundSegment segment;
  KT_FUZZ_CHECK(ReadSegment(journal, 0, 0, segment) == SegmentRead::kWhole, "a written segment is torn");
  KT_FUZZ_CHECK(segment.header == header, "a written header reads back otherwise");
  std::size_t k = 0;
  ForEachRecord(journal, segment, [&](const RecordHead& head, const std::uint8_t* bytes) {
    KT_FUZZ_CHECK(k < written.size() && head.length == written[k].size() &&
                      (head.length == 0 || std::memcmp(bytes, written[k].data(), head.length) == 0),
                  "a written record reads back otherwise");
    ++k;
    return 0;
  });
  KT_FUZZ_CHECK(k == written.size(), "records lost");
  FoundSegment next;
  KT_FUZZ_CHECK(ReadSegment(journal, 0, 1, next) != SegmentRead::kWhole, "segment 0 read as segment 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRead(data, size);
  CheckWritten(data, size);
  return 0;
}
