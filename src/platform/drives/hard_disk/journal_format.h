// The rollback journal's bytes on disk, and nothing of files: a journal is
// a run of segments, each a 512-byte header (naming the image file by
// device and inode, and the file's size before the step) followed by
// records: the original bytes of an image range, or the digests of the
// sectors the segment is about to write in place. A segment counts only
// when its checksums hold, so a torn journal means its bytes were never
// written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace kt::platform::journal {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kRecordHead = 16;
// The largest record: 64 KB of originals, or of digests.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint64_t kOriginalRun = kChunk / kSector;  // sectors per record of originals
constexpr std::uint64_t kDigestRun = kChunk / 8;          // sectors per record of digests

// A segment's flag: its step may make the file longer than it was, and a
// rollback cuts it back.
constexpr std::uint32_t kGrows = 1;

enum class RecordKind : std::uint32_t { kOriginals = 0, kDigests = 1 };

struct SegmentHeader {
  std::uint64_t fileSize = 0;  // the image's size before the step
  std::uint32_t segment = 0;   // its number in the step, from 0
  std::uint32_t records = 0;
  std::uint64_t recordBytes = 0;
  std::uint64_t checksum = 0;  // of the records
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t flags = 0;
  bool operator==(const SegmentHeader&) const = default;
};

struct RecordHead {
  std::uint64_t offset = 0;  // in the image file
  std::uint32_t length = 0;  // of the bytes that follow
  std::uint32_t kind = 0;    // a RecordKind
};

// FNV-1a, 64 bits: the journal is small and only torn writes are guarded
// against.
class Checksum {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t k = 0; k < size; ++k) value_ = (value_ ^ bytes[k]) * 0x100000001b3ULL;
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// What a sector holds, as a record of digests keeps it.
std::uint64_t SectorDigest(const std::uint8_t* data, std::size_t size);

void EncodeHeader(const SegmentHeader& header, std::uint8_t out[kHeaderSize]);
enum class HeaderKind { kValid, kNone, kEarlierFormat };
// kEarlierFormat: the magic of an earlier version's journal, which may hold
// a step to undo that this one cannot read.
HeaderKind DecodeHeader(const std::uint8_t in[kHeaderSize], SegmentHeader& header);

void EncodeRecordHead(const RecordHead& head, std::uint8_t out[kRecordHead]);
RecordHead DecodeRecordHead(const std::uint8_t in[kRecordHead]);

// Whether a file of `size` bytes that begins with `start` (its first
// kHeaderSize bytes, or all of it when shorter) can be a journal this
// program wrote: empty (between steps), a first header (this version's or
// an earlier one's), or a first segment torn before its header was written
// (zeros where the header goes, records after it). Anything else in the
// journal's name is someone else's file.
bool CouldBeJournal(const std::uint8_t* start, std::uint64_t size);

// The digests of a record of digests: one for each sector from its offset.
std::vector<std::uint64_t> DecodeDigests(const std::uint8_t* bytes, std::uint32_t length);
void PutDigest(std::uint8_t* at, std::uint64_t digest);

// Where a journal's bytes are read from: its file, or bytes in memory.
class JournalSource {
 public:
  virtual ~JournalSource() = default;
  virtual std::uint64_t Size() const = 0;
  // 0, or a DOS code.
  virtual int ReadAt(std::uint64_t offset, void* data, std::size_t size) const = 0;
};

struct FoundSegment {
  SegmentHeader header;
  std::uint64_t records = 0;  // where its first record starts
  std::uint64_t end = 0;      // where the next segment may start
};

enum class SegmentRead {
  kWhole,
  kEnd,            // nothing more counts: none there, or torn
  kEarlierFormat,  // segment 0 is an earlier version's
};

// The segment numbered `number` at position, checked whole: its header's
// checksum, its records' lengths and checksum.
SegmentRead ReadSegment(const JournalSource& journal, std::uint64_t position, std::uint32_t number,
                        FoundSegment& found);

// Calls visit(head, bytes) for each record of a whole segment, the record's
// bytes read whole (at most kChunk); stops at the first nonzero result.
template <typename Visit>
int ForEachRecord(const JournalSource& journal, const FoundSegment& segment, Visit visit) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t at = segment.records;
  for (std::uint32_t k = 0; k < segment.header.records; ++k) {
    std::uint8_t head[kRecordHead];
    if (int rc = journal.ReadAt(at, head, kRecordHead)) return rc;
    RecordHead record = DecodeRecordHead(head);
    at += kRecordHead;
    if (record.length > kChunk) return dos_error::kMediaError;
    if (int rc = journal.ReadAt(at, buffer.data(), record.length)) return rc;
    if (int rc = visit(record, buffer.data())) return rc;
    at += record.length;
  }
  return 0;
}

}  // namespace kt::platform::journal
