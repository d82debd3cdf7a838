// The journal's bytes; see journal_format.h.
#include "platform/drives/hard_disk/journal_format.h"

#include <algorithm>
#include <cstring>

namespace kt::platform::journal {

namespace {

// The last byte tells the formats apart: DecodeHeader takes a match on the first seven alone as an
// earlier format.
constexpr char kMagic[8] = {'K', 'T', 'J', 'O', 'U', 'R', 'N', '3'};

// Lowest byte first whatever the host's own order, so 0x200 is stored as 00 02 00 00. Get32 and
// Get64 read it back the same way.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}
void Put64(std::uint8_t* at, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}
std::uint32_t Get32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | at[k];
  return value;
}
std::uint64_t Get64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = (value << 8) | at[k];
  return value;
}

}  // namespace

std::uint64_t SectorDigest(const std::uint8_t* data, std::size_t size) {
  Checksum sum;
  sum.Add(data, size);
  return sum.Value();
}

void EncodeHeader(const SegmentHeader& header, std::uint8_t out[kHeaderSize]) {
  // Bytes 60 to 63 have no field but lie under the header's checksum, so they need a fixed value,
  // as does the rest of the sector.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  Put64(out + 8, header.fileSize);
  Put32(out + 16, header.segment);
  Put32(out + 20, header.records);
  Put64(out + 24, header.recordBytes);
  Put64(out + 32, header.checksum);
  Put64(out + 40, header.device);
  Put64(out + 48, header.inode);
  Put32(out + 56, header.flags);
  Checksum self;
  // The checksum covers the first 64 bytes and is stored right after them, outside its own range.
  self.Add(out, 64);
  Put64(out + 64, self.Value());
}

// The header is filled in only for kValid. On the other results it keeps what the caller had in
// it.
HeaderKind DecodeHeader(const std::uint8_t in[kHeaderSize], SegmentHeader& header) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0)
    return std::memcmp(in, kMagic, sizeof kMagic - 1) == 0 ? HeaderKind::kEarlierFormat : HeaderKind::kNone;
  Checksum self;
  self.Add(in, 64);
  if (self.Value() != Get64(in + 64)) return HeaderKind::kNone;
  header.fileSize = Get64(in + 8);
  header.segment = Get32(in + 16);
  header.records = Get32(in + 20);
  header.recordBytes = Get64(in + 24);
  header.checksum = Get64(in + 32);
  header.device = Get64(in + 40);
  header.inode = Get64(in + 48);
  header.flags = Get32(in + 56);
  return HeaderKind::kValid;
}

bool CouldBeJournal(const std::uint8_t* start, std::uint64_t size) {
  // The size is tested before start is touched, since DecodeHeader and the test for zeros both
  // read a full header.
  if (size == 0) return true;
  if (size < kHeaderSize) return false;
  SegmentHeader header;
  if (DecodeHeader(start, header) != HeaderKind::kNone) return true;
  // Zeros count only with something after them: a file of exactly 512 zero bytes is refused, one
  // of 513 is accepted.
  return size > kHeaderSize && std::all_of(start, start + kHeaderSize, [](std::uint8_t b) { return b == 0; });
}

void EncodeRecordHead(const RecordHead& head, std::uint8_t out[kRecordHead]) {
  Put64(out, head.offset);
  Put32(out + 8, head.length);
  Put32(out + 12, head.kind);
}

RecordHead DecodeRecordHead(const std::uint8_t in[kRecordHead]) {
  return {Get64(in), Get32(in + 8), Get32(in + 12)};
}

std::vector<std::uint64_t> DecodeDigests(const std::uint8_t* bytes, std::uint32_t length) {
  std::vector<std::uint64_t> digests;
  // A tail shorter than 8 bytes is ignored: a length of 20 gives two digests.
  for (std::uint32_t k = 0; k + 8 <= length; k += 8) digests.push_back(Get64(bytes + k));
  return digests;
}

void PutDigest(std::uint8_t* at, std::uint64_t digest) { Put64(at, digest); }

// Read errors and damaged bytes both give kEnd, and found is set only for a whole segment.
SegmentRead ReadSegment(const JournalSource& journal, std::uint64_t position, std::uint32_t number,
                        FoundSegment& found) {
  const std::uint64_t size = journal.Size();
  // The first test keeps size - position from wrapping below zero.
  if (position > size || size - position < kHeaderSize) return SegmentRead::kEnd;
  std::uint8_t encoded[kHeaderSize];
  if (journal.ReadAt(position, encoded, kHeaderSize) != 0) return SegmentRead::kEnd;
  SegmentHeader header;
  HeaderKind kind = DecodeHeader(encoded, header);
  if (kind == HeaderKind::kEarlierFormat && number == 0) return SegmentRead::kEarlierFormat;
  // The number must be the expected one, so an intact segment out of its place in the run does not
  // count.
  if (kind != HeaderKind::kValid || header.segment != number) return SegmentRead::kEnd;
  const std::uint64_t start = position + kHeaderSize;
  if (header.recordBytes > size - start) return SegmentRead::kEnd;  // never finished
  const std::uint64_t end = start + header.recordBytes;
  Checksum sum;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t at = start;
  for (std::uint32_t k = 0; k < header.records; ++k) {
    std::uint8_t head[kRecordHead];
    if (end - at < kRecordHead || journal.ReadAt(at, head, kRecordHead) != 0) return SegmentRead::kEnd;
    sum.Add(head, kRecordHead);
    std::uint64_t length = DecodeRecordHead(head).length;
    at += kRecordHead;
    // The length comes from the file and is not yet covered by a verified checksum, so it is held
    // to the segment's end and to the buffer before anything is read by it.
    if (length > end - at || length > kChunk ||
        journal.ReadAt(at, buffer.data(), static_cast<std::size_t>(length)) != 0)
      return SegmentRead::kEnd;
    sum.Add(buffer.data(), static_cast<std::size_t>(length));
    at += length;
  }
  // The records must fill recordBytes exactly, as the next segment is looked for at end.
  if (at != end || sum.Value() != header.checksum) return SegmentRead::kEnd;
  found = {header, start, end};
  return SegmentRead::kWhole;
}

}  // namespace kt::platform::journal
