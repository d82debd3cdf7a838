// The ZIP container: the end record and central directory, or for an
// archive whose end is missing the local headers front to back; each
// member's data through the decoder of its method, checked by CRC-32.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/crc.h"
#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint64_t kMaxComment = 0xFFFF;
// How far into an MZ program a front-to-back read looks for the archive.
constexpr std::uint64_t kStubScan = 64 * 1024;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// Exactly size bytes at offset, or false.
bool ReadExact(const ArchiveSource& source, std::uint64_t offset, void* data, std::size_t size) {
  if (offset > source.Size() || source.Size() - offset < size) return false;
  if (size == 0) return true;
  std::size_t got = 0;
  return source.ReadAt(offset, data, size, got) == 0 && got == size;
}

bool SignatureAt(const ArchiveSource& source, std::uint64_t offset, std::uint32_t signature) {
  std::uint8_t bytes[4];
  return ReadExact(source, offset, bytes, 4) && Le32(bytes) == signature;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    auto x = static_cast<unsigned char>(a[k]);
    auto y = static_cast<unsigned char>(b[k]);
    if (x == '\\') x = '/';
    if (y == '\\') y = '/';
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A plausible local header at offset: signature, a known method range and
// a name.
bool PlausibleLocal(const std::uint8_t* p) {
  return Le32(p) == kLocalSignature && Le16(p + 8) <= 99 && Le16(p + 26) > 0;
}

// Where the end record starts, or false. An exact fit with its comment is
// taken first, else the last record whose comment fits the file.
bool FindEnd(const ArchiveSource& source, std::uint64_t& at) {
  std::uint64_t size = source.Size();
  if (size < kEndSize) return false;
  std::uint64_t span = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(span));
  std::uint64_t base = size - span;
  if (!ReadExact(source, base, tail.data(), tail.size())) return false;
  bool found = false;
  for (std::size_t k = tail.size() - kEndSize + 1; k-- > 0;) {
    if (Le32(&tail[k]) != kEndSignature) continue;
    std::uint64_t end = k + kEndSize + Le16(&tail[k + 20]);
    if (end == tail.size()) {
      at = base + k;
      return true;
    }
    if (end < tail.size() && !found) {
      at = base + k;
      found = true;
    }
  }
  return found;
}

// Where a raw deflate stream starting at offset ends, its original size
// and CRC-32; false when it does not end inside the file.
bool ScanDeflate(const ArchiveSource& source, std::uint64_t offset, std::uint64_t& packed,
                 std::uint64_t& size, std::uint32_t& crc) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  SourceRangeInput input(source, offset, source.Size() - offset);
  std::vector<std::uint8_t> in(64 * 1024), out(64 * 1024);
  crc = 0;
  size = 0;
  packed = 0;
  bool ended = false;
  for (;;) {
    if (stream.avail_in == 0) {
      std::size_t n = input.Read(in.data(), in.size());
      if (n == 0) break;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(n);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&stream, Z_NO_FLUSH);
    std::size_t made = out.size() - stream.avail_out;
    crc = Crc32(crc, out.data(), made);
    size += made;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_in == 0)) break;
  }
  packed = stream.total_in;
  inflateEnd(&stream);
  return ended;
}

struct Member {
  MemberInfo info;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packedSize = 0;
  std::uint64_t dataOffset = 0;
  bool damaged = false;  // its headers or place in the file are wrong
};

// Attributes, directory, link and device marks from the central header's
// host and external attributes.
void ApplyHostAttributes(MemberInfo& info, std::uint8_t host, std::uint32_t external) {
  if ((external & 0x10) && info.size == 0) info.isDirectory = true;
  if (host == 0 || host == 6 || host == 11 || host == 14) {
    info.attributes = static_cast<std::uint8_t>(external & 0x07);
  } else if (host == 3) {
    std::uint32_t mode = external >> 16;
    std::uint32_t type = mode & 0170000;
    if (type == 0120000) {
      info.isLink = true;
    } else if (type == 0040000) {
      info.isDirectory = true;
    } else if (type != 0 && type != 0100000) {
      info.isSpecial = true;
    }
    if (mode != 0 && !(mode & 0200)) info.attributes = 0x01;
  }
}

void ApplyName(MemberInfo& info) {
  if (!info.storedName.empty() && (info.storedName.back() == '/' || info.storedName.back() == '\\'))
    info.isDirectory = true;
}

class ZipReader : public ArchiveFormatReader {
 public:
  // From the central directory.
  ZipReader(const ArchiveSource& source, std::uint64_t directory, std::uint64_t directoryEnd,
            std::uint64_t entries, std::int64_t shift)
      : source_(source),
        fromDirectory_(true),
        cursor_(directory),
        directoryEnd_(directoryEnd),
        entriesLeft_(entries),
        shift_(shift) {}
  // Front to back from the first local header.
  ZipReader(const ArchiveSource& source, std::uint64_t firstLocal)
      : source_(source), fromDirectory_(false), cursor_(firstLocal), endMissing_(true) {}

  ReadStatus Next(MemberInfo& info) override {
    input_.reset();
    decoder_.reset();
    haveMember_ = false;
    if (broken_) return ReadStatus::kDamaged;
    ReadStatus status = fromDirectory_ ? NextFromDirectory() : NextFromLocal();
    if (status == ReadStatus::kDamaged) broken_ = true;
    if (status != ReadStatus::kOk) return status;
    haveMember_ = true;
    produced_ = 0;
    runningCrc_ = 0;
    finished_ = false;
    info = member_.info;
    return ReadStatus::kOk;
  }

  ReadStatus ReadData(void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (!haveMember_ || member_.damaged) return ReadStatus::kDamaged;
    if (finished_) return ReadStatus::kOk;
    if (member_.info.encrypted) return ReadStatus::kDamaged;  // the caller refuses these first
    if (!decoder_) {
      if (!IsDecoded(member_.method)) return ReadStatus::kUnsupported;
      input_ = std::make_unique<SourceRangeInput>(source_, member_.dataOffset, member_.packedSize);
      decoder_ = MakeDecoder();
      if (!decoder_) {
        input_.reset();
        return ReadStatus::kUnsupported;
      }
    }
    if (size == 0) return ReadStatus::kOk;
    ReadStatus status = decoder_->Produce(static_cast<std::uint8_t*>(data), size, got);
    if (status != ReadStatus::kOk || got > size || produced_ + got > member_.info.size) {
      got = 0;
      member_.damaged = true;
      return ReadStatus::kDamaged;
    }
    if (got > 0) {
      runningCrc_ = Crc32(runningCrc_, data, got);
      produced_ += got;
      return ReadStatus::kOk;
    }
    if (produced_ != member_.info.size || runningCrc_ != member_.crc) {
      member_.damaged = true;
      return ReadStatus::kDamaged;
    }
    finished_ = true;
    return ReadStatus::kOk;
  }

  bool EndIsMissing() const override { return endMissing_; }

 private:
  static bool IsDecoded(std::uint16_t method) { return method <= 6 || method == 8; }

  std::unique_ptr<Decoder> MakeDecoder() {
    std::uint64_t size = member_.info.size;
    switch (member_.method) {
      case 0: return MakeStoredDecoder(*input_, size);
      case 1: return MakeShrinkDecoder(*input_, size);
      case 2:
      case 3:
      case 4:
      case 5: return MakeReduceDecoder(*input_, size, member_.method - 1);
      case 6: return MakeImplodeDecoder(*input_, size, member_.flags);
      case 8: return MakeInflateDecoder(*input_, size);
      default: return nullptr;
    }
  }

  ReadStatus NextFromDirectory() {
    // A directory that goes on past its count was counted short (a 16-bit
    // count wrapped or a writer's slip): its members past it would be lost.
    if (entriesLeft_ == 0)
      return cursor_ < directoryEnd_ && SignatureAt(source_, cursor_, kCentralSignature)
                 ? ReadStatus::kDamaged
                 : ReadStatus::kEnd;
    std::uint8_t header[kCentralSize];
    if (cursor_ >= directoryEnd_ || !ReadExact(source_, cursor_, header, sizeof header) ||
        Le32(header) != kCentralSignature)
      return ReadStatus::kDamaged;
    std::uint16_t nameLength = Le16(header + 28);
    std::uint16_t extraLength = Le16(header + 30);
    std::uint16_t commentLength = Le16(header + 32);
    member_ = Member{};
    MemberInfo& info = member_.info;
    info.storedName.resize(nameLength);
    if (!ReadExact(source_, cursor_ + kCentralSize, info.storedName.data(), nameLength))
      return ReadStatus::kDamaged;
    std::uint64_t extraAt = cursor_ + kCentralSize + nameLength;
    cursor_ = extraAt + extraLength + commentLength;
    --entriesLeft_;

    member_.flags = Le16(header + 8);
    member_.method = Le16(header + 10);
    member_.crc = Le32(header + 16);
    member_.packedSize = Le32(header + 20);
    info.size = Le32(header + 24);
    std::uint64_t local = Le32(header + 42);
    ReadZip64Extra(extraAt, extraLength, info.size, member_.packedSize, local);
    info.dosTime = Le16(header + 12);
    info.dosDate = Le16(header + 14);
    info.encrypted = (member_.flags & 1) != 0;
    info.method = std::to_string(member_.method);
    ApplyName(info);
    ApplyHostAttributes(info, header[5], Le32(header + 38));
    if (!LocateData(local)) member_.damaged = true;
    return ReadStatus::kOk;
  }

  // Sizes and offset too large for the central header's fields.
  void ReadZip64Extra(std::uint64_t at, std::uint16_t length, std::uint64_t& size, std::uint64_t& packed,
                      std::uint64_t& local) {
    if (size != 0xFFFFFFFF && packed != 0xFFFFFFFF && local != 0xFFFFFFFF) return;
    std::vector<std::uint8_t> extra(length);
    if (!ReadExact(source_, at, extra.data(), extra.size())) return;
    for (std::size_t k = 0; k + 4 <= extra.size();) {
      std::uint16_t id = Le16(&extra[k]);
      std::size_t len = Le16(&extra[k + 2]);
      std::size_t field = k + 4;
      if (field + len > extra.size()) return;
      if (id == 0x0001) {
        std::size_t end = field + len;
        for (std::uint64_t* value : {&size, &packed, &local}) {
          if (*value != 0xFFFFFFFF) continue;
          if (field + 8 > end) return;
          *value = Le64(&extra[field]);
          field += 8;
        }
        return;
      }
      k = field + len;
    }
  }

  // Checks the local header the central entry names and finds the data.
  bool LocateData(std::uint64_t storedOffset) {
    // Wraps for a shift back past the start, which no header is at.
    std::uint64_t offset = storedOffset + static_cast<std::uint64_t>(shift_);
    std::uint8_t header[kLocalSize];
    if (!ReadExact(source_, offset, header, sizeof header) || Le32(header) != kLocalSignature) return false;
    std::uint16_t nameLength = Le16(header + 26);
    std::string name(nameLength, '\0');
    if (!ReadExact(source_, offset + kLocalSize, name.data(), nameLength) ||
        !SameName(name, member_.info.storedName))
      return false;
    member_.dataOffset = offset + kLocalSize + nameLength + Le16(header + 28);
    std::uint64_t size = source_.Size();
    return member_.dataOffset <= size && size - member_.dataOffset >= member_.packedSize;
  }

  ReadStatus NextFromLocal() {
    std::uint8_t header[kLocalSize];
    if (atEnd_ || !ReadExact(source_, cursor_, header, sizeof header) || Le32(header) != kLocalSignature)
      return ReadStatus::kEnd;
    std::uint16_t nameLength = Le16(header + 26);
    std::uint16_t extraLength = Le16(header + 28);
    member_ = Member{};
    MemberInfo& info = member_.info;
    info.storedName.resize(nameLength);
    if (!ReadExact(source_, cursor_ + kLocalSize, info.storedName.data(), nameLength))
      return ReadStatus::kEnd;
    member_.flags = Le16(header + 6);
    member_.method = Le16(header + 8);
    info.dosTime = Le16(header + 10);
    info.dosDate = Le16(header + 12);
    member_.crc = Le32(header + 14);
    member_.packedSize = Le32(header + 18);
    info.size = Le32(header + 22);
    std::uint64_t extraAt = cursor_ + kLocalSize + nameLength;
    std::uint64_t local = 0;
    ReadZip64Extra(extraAt, extraLength, info.size, member_.packedSize, local);
    info.encrypted = (member_.flags & 1) != 0;
    info.method = std::to_string(member_.method);
    ApplyName(info);
    member_.dataOffset = extraAt + extraLength;
    std::uint64_t fileSize = source_.Size();
    if (member_.dataOffset > fileSize) return ReadStatus::kEnd;

    if (member_.flags & 0x08) {
      // Sizes and CRC follow the data; only a deflate stream says where
      // its data ends.
      if (member_.method != 8) return ReadStatus::kDamaged;
      std::uint64_t packed = 0, size = 0;
      std::uint32_t crc = 0;
      if (!ScanDeflate(source_, member_.dataOffset, packed, size, crc)) {
        member_.damaged = true;
        atEnd_ = true;
        return ReadStatus::kOk;
      }
      member_.packedSize = packed;
      info.size = size;
      std::uint64_t after = member_.dataOffset + packed;
      std::uint64_t descriptor = 0;
      if (!ReadDescriptor(after, packed, size, descriptor)) {
        member_.damaged = true;
        atEnd_ = true;
        return ReadStatus::kOk;
      }
      cursor_ = after + descriptor;
      return ReadStatus::kOk;
    }
    if (fileSize - member_.dataOffset < member_.packedSize) {
      member_.damaged = true;
      atEnd_ = true;
      return ReadStatus::kOk;
    }
    cursor_ = member_.dataOffset + member_.packedSize;
    return ReadStatus::kOk;
  }

  // The data descriptor after a member's data: with or without its
  // signature, with 4- or 8-byte sizes; the form whose sizes match the
  // stream's. Its CRC becomes the member's, its length goes to length.
  bool ReadDescriptor(std::uint64_t at, std::uint64_t packed, std::uint64_t size, std::uint64_t& length) {
    std::uint8_t bytes[24] = {};
    std::size_t got = 0;
    if (at > source_.Size() || source_.ReadAt(at, bytes, sizeof bytes, got) != 0) return false;
    for (std::size_t skip : {std::size_t{4}, std::size_t{0}}) {
      if (skip == 4 && (got < 4 || Le32(bytes) != kDescriptorSignature)) continue;
      const std::uint8_t* p = bytes + skip;
      if (got >= skip + 12 && Le32(p + 4) == (packed & 0xFFFFFFFF) && Le32(p + 8) == (size & 0xFFFFFFFF)) {
        member_.crc = Le32(p);
        length = skip + 12;
        return true;
      }
      if (got >= skip + 20 && Le64(p + 4) == packed && Le64(p + 12) == size) {
        member_.crc = Le32(p);
        length = skip + 20;
        return true;
      }
    }
    return false;
  }

  const ArchiveSource& source_;
  bool fromDirectory_;
  std::uint64_t cursor_;
  std::uint64_t directoryEnd_ = 0;
  std::uint64_t entriesLeft_ = 0;
  std::int64_t shift_ = 0;
  bool endMissing_ = false;
  bool atEnd_ = false;
  bool broken_ = false;

  Member member_;
  bool haveMember_ = false;
  std::unique_ptr<SourceRangeInput> input_;
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t produced_ = 0;
  std::uint32_t runningCrc_ = 0;
  bool finished_ = false;
};

// The first local header of an archive read front to back: at the start,
// or inside the first 64 KB after an MZ program.
bool FindFirstLocal(const ArchiveSource& source, std::uint64_t& at) {
  std::array<std::uint8_t, kLocalSize> header{};
  if (ReadExact(source, 0, header.data(), header.size()) && PlausibleLocal(header.data())) {
    at = 0;
    return true;
  }
  if (!ReadExact(source, 0, header.data(), 2) || header[0] != 'M' || header[1] != 'Z') return false;
  std::uint64_t span = std::min<std::uint64_t>(source.Size(), kStubScan + kLocalSize);
  std::vector<std::uint8_t> front(static_cast<std::size_t>(span));
  if (!ReadExact(source, 0, front.data(), front.size())) return false;
  for (std::size_t k = 2; k + kLocalSize <= front.size(); ++k) {
    if (PlausibleLocal(&front[k])) {
      at = k;
      return true;
    }
  }
  return false;
}

// The directory as the end record gives it: where it is, how long, how
// many entries, and where it ends (the ZIP64 end record, when there is one).
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
};

// The ZIP64 end record the locator before the end record names, for
// fields the end record marks as too large. A self-extractor joined as it
// is shifts this offset too: then the record is looked for just before
// the locator. Without a locator or its record the directory stays.
void ReadZip64End(const ArchiveSource& source, std::uint64_t end, Directory& directory) {
  if (end < kZip64LocatorSize + kZip64EndSize) return;
  std::uint64_t locatorAt = end - kZip64LocatorSize;
  std::uint8_t locator[kZip64LocatorSize];
  if (!ReadExact(source, locatorAt, locator, sizeof locator) || Le32(locator) != kZip64LocatorSignature)
    return;
  std::uint8_t record[kZip64EndSize];
  std::uint64_t at = Le64(locator + 8);
  if (!ReadExact(source, at, record, sizeof record) || Le32(record) != kZip64EndSignature) {
    at = locatorAt - kZip64EndSize;
    if (!ReadExact(source, at, record, sizeof record) || Le32(record) != kZip64EndSignature) return;
  }
  directory.entries = Le64(record + 32);
  directory.size = Le64(record + 40);
  directory.offset = Le64(record + 48);
  directory.end = at;
}

}  // namespace

std::unique_ptr<ArchiveFormatReader> OpenZipArchive(const ArchiveSource& source) {
  std::uint64_t end = 0;
  if (FindEnd(source, end)) {
    std::uint8_t record[kEndSize];
    if (ReadExact(source, end, record, sizeof record)) {
      Directory directory{Le16(record + 10), Le32(record + 12), Le32(record + 16), end};
      if (directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF) {
        // Marked too large for the end record: the ZIP64 record holds them.
        // Without one the values stand (65,535 entries can be true), and
        // a directory that goes on past its count is refused as damaged.
        ReadZip64End(source, end, directory);
      }
      if (directory.entries == 0)
        return std::make_unique<ZipReader>(source, directory.end, directory.end, 0, 0);
      // A self-extractor made by joining a program and an archive keeps
      // the archive's own offsets: the distance between where the
      // directory is and where it says it is moves every offset.
      if (SignatureAt(source, directory.offset, kCentralSignature))
        return std::make_unique<ZipReader>(source, directory.offset, directory.end, directory.entries, 0);
      if (directory.size <= directory.end &&
          SignatureAt(source, directory.end - directory.size, kCentralSignature)) {
        std::uint64_t start = directory.end - directory.size;
        auto shift = static_cast<std::int64_t>(start) - static_cast<std::int64_t>(directory.offset);
        return std::make_unique<ZipReader>(source, start, directory.end, directory.entries, shift);
      }
    }
  }
  std::uint64_t first = 0;
  if (FindFirstLocal(source, first)) return std::make_unique<ZipReader>(source, first);
  return nullptr;
}

}  // namespace kt::platform
