// The LHA family (LHA, LHarc, LArc, PMarc): plain archives and
// self-extractors, found by content, headers and decoding through liblhasa,
// the data checked here against each member's CRC-16.
#include <lhasa.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/archives/archive_formats.h"
#include "platform/archives/crc.h"

namespace kt::platform {
namespace {

// Self-extractors carry the archive within this many bytes of the start.
constexpr std::uint64_t kScanLimit = 64 * 1024;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadExactly(const ArchiveSource& source, std::uint64_t offset, void* data, std::size_t size) {
  std::size_t got = 0;
  return source.ReadAt(offset, data, size, got) == 0 && got == size;
}

bool IsMethodChar(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The "-xxx-" id at offset 2 and a known header level at offset 20: the
// cheap test every scanned position has to pass first.
bool HasHeaderShape(const std::uint8_t* p) {
  return p[2] == '-' && IsMethodChar(p[3]) && IsMethodChar(p[4]) && IsMethodChar(p[5]) && p[6] == '-' &&
         p[20] <= 3;
}

enum class HeaderCheck { kNo, kYes, kRunsPastEnd };

// Walks a chain of extended headers, each ending in the size of the next
// (widthOfSize bytes), and tells whether it ends inside the header.
HeaderCheck CheckExtendedChain(const ArchiveSource& source, std::uint64_t at, std::uint64_t end,
                               std::size_t widthOfSize) {
  for (int count = 0; count < 4096; ++count) {
    if (at + widthOfSize > source.Size()) return HeaderCheck::kRunsPastEnd;
    if (at + widthOfSize > end) return HeaderCheck::kNo;
    std::array<std::uint8_t, 4> size{};
    if (!ReadExactly(source, at, size.data(), widthOfSize)) return HeaderCheck::kNo;
    std::uint64_t next = widthOfSize == 2 ? Le16(size.data()) : Le32(size.data());
    // Some writers pad a header whose size would end in a zero byte.
    if (next == 0) return at + widthOfSize + 1 >= end ? HeaderCheck::kYes : HeaderCheck::kNo;
    if (next < 1 + widthOfSize) return HeaderCheck::kNo;
    at += widthOfSize;
    if (at + next - widthOfSize > end) {
      return end > source.Size() ? HeaderCheck::kRunsPastEnd : HeaderCheck::kNo;
    }
    at += next - widthOfSize;
  }
  return HeaderCheck::kNo;
}

// Whether a member header of any level starts at offset, by its own sums
// and sizes; kRunsPastEnd when what there is checks out but the file ends
// inside the header.
HeaderCheck CheckHeader(const ArchiveSource& source, std::uint64_t offset) {
  std::array<std::uint8_t, 257> bytes{};
  std::size_t got = 0;
  if (source.ReadAt(offset, bytes.data(), bytes.size(), got) != 0 || got < 22) return HeaderCheck::kNo;
  if (!HasHeaderShape(bytes.data())) return HeaderCheck::kNo;
  const int level = bytes[20];
  if (level <= 1) {
    const std::size_t total = static_cast<std::size_t>(bytes[0]) + 2;
    const std::size_t nameLength = bytes[21];
    // Method to name length, the name, the CRC; level 1 adds the OS byte
    // and the size of the first extended header.
    if (total < 24 + nameLength + (level == 1 ? 3u : 0u)) return HeaderCheck::kNo;
    if (got < total) return HeaderCheck::kRunsPastEnd;
    unsigned sum = 0;
    for (std::size_t k = 2; k < total; ++k) sum += bytes[k];
    if ((sum & 0xFF) != bytes[1]) return HeaderCheck::kNo;
    if (level == 0) return HeaderCheck::kYes;
    // The extended headers follow the base header; their sizes count in
    // the skip size, which has to hold them.
    const std::uint64_t skip = Le32(bytes.data() + 7);
    std::uint64_t at = offset + total - 2;
    std::uint64_t chainBytes = 0;
    for (int count = 0; count < 4096; ++count) {
      std::array<std::uint8_t, 2> size{};
      if (at + 2 > source.Size()) return HeaderCheck::kRunsPastEnd;
      if (!ReadExactly(source, at, size.data(), 2)) return HeaderCheck::kNo;
      const std::uint16_t next = Le16(size.data());
      if (next == 0) return HeaderCheck::kYes;
      if (next < 3) return HeaderCheck::kNo;
      chainBytes += next;
      if (chainBytes > skip) return HeaderCheck::kNo;
      at += next;
    }
    return HeaderCheck::kNo;
  }
  if (got < 26) return HeaderCheck::kRunsPastEnd;
  if (level == 2) {
    const std::uint64_t total = Le16(bytes.data());
    if (total < 26) return HeaderCheck::kNo;
    return CheckExtendedChain(source, offset + 24, offset + total, 2);
  }
  // Level 3: a word size of 4, the header's size at 24, 4-byte sizes.
  if (Le16(bytes.data()) != 4) return HeaderCheck::kNo;
  if (got < 32) return HeaderCheck::kRunsPastEnd;
  const std::uint64_t total = Le32(bytes.data() + 24);
  if (total < 32 || total > (1u << 20)) return HeaderCheck::kNo;
  return CheckExtendedChain(source, offset + 28, offset + total, 4);
}

bool LooksLikeText(const std::uint8_t* p, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint8_t c = p[k];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return false;
    if (c >= 0x7F) return false;
  }
  return true;
}

// The offset of the archive in source, or false when it holds none: a
// header at the start, or the first one within the first 64 KB of an MZ
// program or a .COM image.
bool FindArchiveStart(const ArchiveSource& source, std::uint64_t& start) {
  const HeaderCheck atStart = CheckHeader(source, 0);
  if (atStart != HeaderCheck::kNo) {
    start = 0;
    return true;
  }
  std::vector<std::uint8_t> window(kScanLimit + 32);
  std::size_t got = 0;
  if (source.ReadAt(0, window.data(), window.size(), got) != 0 || got < 24) return false;
  const bool mz = (window[0] == 'M' && window[1] == 'Z') || (window[0] == 'Z' && window[1] == 'M');
  if (mz) {
    // Most stubs end where the archive begins: try there before scanning.
    std::uint64_t image = static_cast<std::uint64_t>(Le16(window.data() + 4)) * 512;
    if (Le16(window.data() + 2) != 0 && image >= 512) image -= 512 - Le16(window.data() + 2);
    if (image > 0 && image <= kScanLimit && CheckHeader(source, image) == HeaderCheck::kYes) {
      start = image;
      return true;
    }
  } else {
    // Taken for a .COM image unless it is another archive (whose stored
    // members may hold an LHA archive) or an LHA header that fails its
    // checks; a file that is text up to the header is no .COM either.
    if (window[0] == 'P' && window[1] == 'K') return false;
    if (window[0] == 0x60 && window[1] == 0xEA) return false;
    if (HasHeaderShape(window.data())) return false;  // a damaged archive, not a stub
  }
  const std::size_t last = got < 22 ? 0 : std::min<std::size_t>(got - 22, kScanLimit);
  for (std::size_t at = 1; at <= last; ++at) {
    const auto* dash =
        static_cast<const std::uint8_t*>(std::memchr(window.data() + at + 2, '-', last - at + 1));
    if (dash == nullptr) break;
    at = static_cast<std::size_t>(dash - window.data()) - 2;
    if (!HasHeaderShape(window.data() + at)) continue;
    if (CheckHeader(source, at) != HeaderCheck::kYes) continue;
    if (!mz && LooksLikeText(window.data(), at)) return false;
    start = at;
    return true;
  }
  return false;
}

// DOS packing of a Unix time as local time, held to the years DOS can store.
void UnixToDos(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return;
  const int year = local.tm_year + 1900;
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// The MS-DOS attribute extended header (0x40) of a level 1 or 2 header,
// when its raw bytes hold one.
bool FindDosAttribute(const LHAFileHeader& header, std::uint8_t& attribute) {
  const std::uint8_t* raw = header.raw_data;
  const std::size_t length = header.raw_data_len;
  std::size_t at = 0;
  if (header.header_level == 1) {
    if (length < 22) return false;
    at = static_cast<std::size_t>(raw[0]);  // the size of the next one ends the base header
  } else if (header.header_level == 2) {
    at = 24;
  } else {
    return false;
  }
  for (int count = 0; count < 4096 && at + 2 <= length; ++count) {
    const std::uint16_t next = Le16(raw + at);
    if (next < 3 || at + 2 + next > length) return false;
    const std::uint8_t* ext = raw + at + 2;
    if (ext[0] == 0x40 && next >= 4) {
      attribute = ext[1];
      return true;
    }
    at += next;
  }
  return false;
}

class LhaReader final : public ArchiveFormatReader {
 public:
  LhaReader(const ArchiveSource& source, std::uint64_t start) : source_(source), start_(start) {}
  ~LhaReader() override {
    if (reader_ != nullptr) lha_reader_free(reader_);
    if (stream_ != nullptr) lha_input_stream_free(stream_);
  }
  LhaReader(const LhaReader&) = delete;
  LhaReader& operator=(const LhaReader&) = delete;

  bool Open() {
    stream_ = lha_input_stream_new(&kStreamType, this);
    if (stream_ == nullptr) return false;
    reader_ = lha_reader_new(stream_);
    if (reader_ == nullptr) return false;
    lha_reader_set_dir_policy(reader_, LHA_READER_DIR_PLAIN);
    return true;
  }

  ReadStatus Next(MemberInfo& info) override {
    if (state_ == State::kDamaged) return ReadStatus::kDamaged;
    if (state_ == State::kEnd) return ReadStatus::kEnd;
    LHAFileHeader* header = nullptr;
    do {
      header = lha_reader_next_file(reader_);
    } while (header != nullptr && lha_reader_current_is_fake(reader_));
    if (header == nullptr) return Stop(EndIsClean() ? State::kEnd : State::kDamaged);
    header_ = header;
    nextHeader_ = position_ + header->compressed_length;
    info = MemberInfo{};
    info.method.assign(header->compress_method,
                       strnlen(header->compress_method, sizeof header->compress_method));
    if (header->path != nullptr) info.storedName = header->path;
    if (header->filename != nullptr) info.storedName += header->filename;
    const bool dirMethod = info.method == LHA_COMPRESS_TYPE_DIR;
    if (dirMethod && header->symlink_target != nullptr) {
      info.isLink = true;
    } else if (dirMethod) {
      info.isDirectory = true;
    } else if (LHA_FILE_HAVE_EXTRA(header, LHA_FILE_UNIX_PERMS)) {
      const unsigned type = header->unix_perms & S_IFMT;
      info.isDirectory = type == S_IFDIR;
      info.isLink = type == S_IFLNK;
      info.isSpecial = type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK;
    }
    std::uint8_t attribute = 0;
    if (header->raw_data_len > 19) attribute = header->raw_data[19];
    FindDosAttribute(*header, attribute);
    info.attributes = static_cast<std::uint8_t>(attribute & 0x07);
    if (header->header_level <= 1 && header->raw_data_len >= 19) {
      info.dosTime = Le16(header->raw_data + 15);
      info.dosDate = Le16(header->raw_data + 17);
    } else if (header->timestamp != 0) {
      UnixToDos(static_cast<std::time_t>(header->timestamp), info.dosDate, info.dosTime);
    }
    hasData_ = !(info.isDirectory || info.isLink || info.isSpecial);
    info.size = hasData_ ? header->length : 0;
    std::array<char, 6> name{};
    std::memcpy(name.data(), header->compress_method, 5);
    supported_ = !hasData_ || lha_decoder_for_name(name.data()) != nullptr;
    produced_ = 0;
    crc_ = 0;
    memberDamaged_ = false;
    ++members_;
    state_ = State::kMember;
    return ReadStatus::kOk;
  }

  // Headers that broke off after members that read.
  bool EndIsMissing() const override { return state_ == State::kDamaged && members_ > 0; }

  ReadStatus ReadData(void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (state_ == State::kDamaged) return ReadStatus::kDamaged;
    if (state_ != State::kMember) return ReadStatus::kOk;
    if (!hasData_) return ReadStatus::kOk;
    if (!supported_) return ReadStatus::kUnsupported;
    if (memberDamaged_) return ReadStatus::kDamaged;
    const std::uint64_t length = header_->length;
    if (produced_ >= length) {
      memberDamaged_ = crc_ != header_->crc;
      return memberDamaged_ ? ReadStatus::kDamaged : ReadStatus::kOk;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, length - produced_));
    if (want == 0) return ReadStatus::kOk;
    const std::size_t n = lha_reader_read(reader_, data, want);
    if (n == 0 || n > want) {
      // Short data or a decoder that gave up; the next header may still read.
      memberDamaged_ = true;
      return ReadStatus::kDamaged;
    }
    crc_ = Crc16(crc_, data, n);
    produced_ += n;
    got = n;
    return ReadStatus::kOk;
  }

 private:
  enum class State { kStart, kMember, kEnd, kDamaged };

  ReadStatus Stop(State state) {
    state_ = state;
    return state == State::kEnd ? ReadStatus::kEnd : ReadStatus::kDamaged;
  }

  // liblhasa found no further header: a clean end is the end of the file
  // or a zero byte where the next header would begin.
  bool EndIsClean() const {
    if (readFailed_) return false;
    const std::uint64_t at = start_ + nextHeader_;
    const std::uint64_t size = source_.Size();
    if (at == size) return true;
    if (at > size) return false;
    std::uint8_t byte = 0xFF;
    return ReadExactly(source_, at, &byte, 1) && byte == 0;
  }

  // liblhasa asks for a few bytes at a time, and takes a short count for
  // the end of the data: whole blocks come from the source into a fixed
  // buffer, and every request is filled but at the end of the file.
  static int StreamRead(void* handle, void* buffer, std::size_t length) {
    auto& self = *static_cast<LhaReader*>(handle);
    const std::uint64_t size = self.source_.Size();
    if (self.start_ + self.position_ >= size) return 0;
    length = static_cast<std::size_t>(
        std::min<std::uint64_t>({length, size - self.start_ - self.position_,
                                 static_cast<std::uint64_t>(std::numeric_limits<int>::max())}));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      const std::uint64_t at = self.start_ + self.position_;
      if (at < self.blockStart_ || at >= self.blockStart_ + self.blockLength_) {
        std::size_t got = 0;
        if (length - done >= kBlockSize) {
          if (self.source_.ReadAt(at, out + done, length - done, got) != 0) return self.Failed();
          self.position_ += got;
          done += got;
          if (got == 0) break;
          continue;
        }
        if (self.source_.ReadAt(at, self.block_.get(), kBlockSize, got) != 0) return self.Failed();
        self.blockStart_ = at;
        self.blockLength_ = got;
        if (got == 0) break;
      }
      const auto from = static_cast<std::size_t>(at - self.blockStart_);
      const std::size_t n = std::min(length - done, self.blockLength_ - from);
      std::memcpy(out + done, self.block_.get() + from, n);
      self.position_ += n;
      done += n;
    }
    return static_cast<int>(done);
  }

  int Failed() {
    readFailed_ = true;
    blockLength_ = 0;
    return -1;
  }

  static int StreamSkip(void* handle, std::size_t bytes) {
    auto& self = *static_cast<LhaReader*>(handle);
    const std::uint64_t size = self.source_.Size();
    const std::uint64_t at = self.start_ + self.position_;
    if (at > size || bytes > size - at) return 0;
    self.position_ += bytes;
    return 1;
  }

  static void StreamClose(void*) {}

  static constexpr LHAInputStreamType kStreamType{&StreamRead, &StreamSkip, &StreamClose};

  static constexpr std::size_t kBlockSize = 32 * 1024;

  const ArchiveSource& source_;
  const std::uint64_t start_;
  std::unique_ptr<std::uint8_t[]> block_ = std::make_unique<std::uint8_t[]>(kBlockSize);
  std::uint64_t blockStart_ = 0;  // where block_ was read from, in the source
  std::size_t blockLength_ = 0;
  std::uint64_t position_ = 0;    // of the stream, from start_
  std::uint64_t nextHeader_ = 0;  // where the header after the current member begins, from start_
  bool readFailed_ = false;
  LHAInputStream* stream_ = nullptr;
  LHAReader* reader_ = nullptr;
  LHAFileHeader* header_ = nullptr;
  State state_ = State::kStart;
  bool hasData_ = false;
  bool memberDamaged_ = false;
  std::uint64_t members_ = 0;
  bool supported_ = false;
  std::uint64_t produced_ = 0;
  std::uint16_t crc_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveFormatReader> OpenLhaArchive(const ArchiveSource& source) {
  std::uint64_t start = 0;
  if (!FindArchiveStart(source, start)) return nullptr;
  auto reader = std::make_unique<LhaReader>(source, start);
  if (!reader->Open()) return nullptr;
  return reader;
}

}  // namespace kt::platform
