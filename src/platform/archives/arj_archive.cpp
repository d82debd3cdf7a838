// The ARJ archive reader: the main header (at the start, or after a
// self-extractor's program), then one local header per member up to the
// end marker; each member's data decoded and checked against its CRC-32.
#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/arj_decoders.h"
#include "platform/archives/crc.h"
#include "platform/archives/decoder.h"

namespace kt::platform {
namespace {

constexpr std::uint8_t kId0 = 0x60;
constexpr std::uint8_t kId1 = 0xEA;
constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kFixedFields = 30;  // first_hdr_size up to the host data

// arj flags
constexpr std::uint8_t kGarbled = 0x01;
constexpr std::uint8_t kVolume = 0x04;   // continues in the next volume
constexpr std::uint8_t kExtFile = 0x08;  // continued from the previous volume

// file types
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kText = 1;
constexpr std::uint8_t kDirectory = 3;

constexpr std::uint8_t kHostUnix = 2;  // stores Unix times and modes

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadExactly(const ArchiveSource& source, std::uint64_t offset, void* data, std::size_t size) {
  std::size_t got = 0;
  return source.ReadAt(offset, data, size, got) == 0 && got == size;
}

enum class HeaderResult { kHeader, kEnd, kBad };

struct Header {
  std::array<std::uint8_t, kMaxBasicHeader> data{};
  std::size_t size = 0;
  std::uint64_t next = 0;  // after the extended headers
};

// A basic header at offset with its CRC, then its extended headers skipped.
HeaderResult ReadHeader(const ArchiveSource& source, std::uint64_t offset, Header& header) {
  std::uint8_t head[4];
  if (!ReadExactly(source, offset, head, sizeof head)) return HeaderResult::kBad;
  if (head[0] != kId0 || head[1] != kId1) return HeaderResult::kBad;
  std::size_t size = Le16(head + 2);
  if (size == 0) return HeaderResult::kEnd;
  if (size < kFixedFields || size > kMaxBasicHeader) return HeaderResult::kBad;
  std::uint8_t crc[4];
  if (!ReadExactly(source, offset + 4, header.data.data(), size) ||
      !ReadExactly(source, offset + 4 + size, crc, sizeof crc))
    return HeaderResult::kBad;
  if (Crc32(0, header.data.data(), size) != Le32(crc)) return HeaderResult::kBad;
  if (header.data[0] < kFixedFields || header.data[0] > size) return HeaderResult::kBad;
  header.size = size;
  std::uint64_t at = offset + 4 + size + 4;
  for (;;) {
    std::uint8_t extended[2];
    if (!ReadExactly(source, at, extended, sizeof extended)) return HeaderResult::kBad;
    at += 2;
    std::uint16_t extendedSize = Le16(extended);
    if (extendedSize == 0) break;
    at += extendedSize + 4u;  // its data and CRC: nothing here uses them
    if (at > source.Size()) return HeaderResult::kBad;
  }
  header.next = at;
  return HeaderResult::kHeader;
}

// The first offset holding a main header whose CRC matches: offset 0 for a
// plain archive, further on behind a self-extractor's program.
bool FindMainHeader(const ArchiveSource& source, Header& header) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> buffer(kChunk + 1);
  std::uint64_t total = source.Size();
  for (std::uint64_t base = 0; base + 4 <= total; base += kChunk) {
    std::size_t got = 0;
    if (source.ReadAt(base, buffer.data(), buffer.size(), got) != 0) return false;
    for (std::size_t k = 0; k + 1 < got && k < kChunk; ++k) {
      if (buffer[k] != kId0 || buffer[k + 1] != kId1) continue;
      if (ReadHeader(source, base + k, header) == HeaderResult::kHeader) return true;
    }
    if (got < buffer.size()) break;
  }
  return false;
}

// DOS local date and time of a Unix time, as the host would restore it.
void UnixToDos(std::uint32_t seconds, std::uint16_t& date, std::uint16_t& time) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80 || local.tm_year > 80 + 127) {
    date = 0;
    time = 0;
    return;
  }
  date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

class ArjReader : public ArchiveFormatReader {
 public:
  ArjReader(const ArchiveSource& source, std::uint64_t firstMember, bool multiVolume)
      : source_(source), next_(firstMember), multiVolume_(multiVolume) {}

  ReadStatus Next(MemberInfo& info) override {
    input_.reset();
    decoder_.reset();
    if (stopped_) return ReadStatus::kDamaged;
    if (ended_) return ReadStatus::kEnd;
    HeaderResult result = ReadHeader(source_, next_, header_);
    if (result == HeaderResult::kEnd) {
      ended_ = true;
      return ReadStatus::kEnd;
    }
    if (result == HeaderResult::kBad) {
      stopped_ = true;
      return ReadStatus::kDamaged;
    }
    const std::uint8_t* h = header_.data.data();
    std::size_t nameAt = h[0];
    const std::uint8_t* nameEnd = std::find(h + nameAt, h + header_.size, 0);
    if (nameEnd == h + header_.size) {
      stopped_ = true;
      return ReadStatus::kDamaged;
    }
    std::uint8_t host = h[3];
    std::uint8_t flags = h[4];
    std::uint8_t fileType = h[6];
    std::uint32_t stamp = Le32(h + 8);
    compressedSize_ = Le32(h + 12);
    std::uint16_t mode = Le16(h + 26);

    info = MemberInfo{};
    info.storedName.assign(reinterpret_cast<const char*>(h + nameAt),
                           static_cast<std::size_t>(nameEnd - (h + nameAt)));
    info.isDirectory = fileType == kDirectory;
    info.isSpecial = fileType != kBinary && fileType != kText && fileType != kDirectory;
    info.encrypted = (flags & kGarbled) != 0;
    info.size = Le32(h + 16);
    if (host == kHostUnix) {
      UnixToDos(stamp, info.dosDate, info.dosTime);
      info.attributes = (mode & 0200) ? 0 : 0x01;
    } else {
      info.dosTime = static_cast<std::uint16_t>(stamp & 0xFFFF);
      info.dosDate = static_cast<std::uint16_t>(stamp >> 16);
      info.attributes = static_cast<std::uint8_t>(mode & 0x07);
    }
    method_ = h[5];
    split_ = multiVolume_ || (flags & (kVolume | kExtFile)) != 0;
    info.method = split_ ? "multi-volume" : std::to_string(method_);

    originalSize_ = info.size;
    expectedCrc_ = Le32(h + 20);
    noData_ = info.isDirectory || info.isSpecial;
    encrypted_ = info.encrypted;
    dataOffset_ = header_.next;
    next_ = dataOffset_ + compressedSize_;
    crc_ = 0;
    state_ = State::kFresh;
    return ReadStatus::kOk;
  }

  ReadStatus ReadData(void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    switch (state_) {
      case State::kNone:
      case State::kDamaged: return ReadStatus::kDamaged;
      case State::kUnsupported: return ReadStatus::kUnsupported;
      case State::kDone: return ReadStatus::kOk;
      case State::kFresh:
        if (noData_) {
          state_ = State::kDone;
          return ReadStatus::kOk;
        }
        if (split_ || encrypted_ || method_ > 4) {
          state_ = State::kUnsupported;
          return ReadStatus::kUnsupported;
        }
        input_ = std::make_unique<SourceRangeInput>(source_, dataOffset_, compressedSize_);
        decoder_ = MakeArjDecoder(*input_, originalSize_, method_);
        if (!decoder_) {
          state_ = State::kUnsupported;
          return ReadStatus::kUnsupported;
        }
        state_ = State::kReading;
        break;
      case State::kReading: break;
    }
    auto* out = static_cast<std::uint8_t*>(data);
    ReadStatus status = decoder_->Produce(out, size, got);
    if (status != ReadStatus::kOk) {
      got = 0;
      state_ = State::kDamaged;
      return ReadStatus::kDamaged;
    }
    if (got > 0) {
      crc_ = Crc32(crc_, out, got);
      return ReadStatus::kOk;
    }
    if (size == 0) return ReadStatus::kOk;
    state_ = crc_ == expectedCrc_ ? State::kDone : State::kDamaged;
    return state_ == State::kDone ? ReadStatus::kOk : ReadStatus::kDamaged;
  }

  bool EndIsMissing() const override { return stopped_; }

 private:
  enum class State { kNone, kFresh, kReading, kDone, kDamaged, kUnsupported };

  const ArchiveSource& source_;
  std::uint64_t next_;  // the next local header
  bool multiVolume_;
  bool ended_ = false;
  bool stopped_ = false;  // the headers could not be read further
  Header header_;
  State state_ = State::kNone;
  int method_ = 0;
  bool split_ = false;
  bool encrypted_ = false;
  bool noData_ = false;
  std::uint64_t dataOffset_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::uint64_t originalSize_ = 0;
  std::uint32_t expectedCrc_ = 0;
  std::uint32_t crc_ = 0;
  std::unique_ptr<SourceRangeInput> input_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace

std::unique_ptr<ArchiveFormatReader> OpenArjArchive(const ArchiveSource& source) {
  Header main;
  if (!FindMainHeader(source, main)) return nullptr;
  bool multiVolume = (main.data[4] & kVolume) != 0;
  return std::make_unique<ArjReader>(source, main.next, multiVolume);
}

}  // namespace kt::platform
