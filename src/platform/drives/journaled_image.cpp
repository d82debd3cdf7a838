// The journaled image device; see journaled_image.h.
//
// The journal is a run of segments, each a 512-byte header and records (an
// image offset, a length and the original bytes there). A step writes one
// segment, or several when its buffer spills; a segment counts only when
// its checksums hold, so a torn journal means its bytes were never written
// in place. An empty journal means no step is in progress.
#include "platform/drives/journaled_image.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos.h"
#include "platform/drives/image_file.h"

namespace kt::platform {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kRecordHead = 16;
constexpr std::size_t kChunk = 64 * 1024;
constexpr char kMagic[8] = {'K', 'T', 'J', 'O', 'U', 'R', 'N', '1'};

struct SegmentHeader {
  std::uint64_t fileSize = 0;
  std::uint32_t segment = 0;
  std::uint32_t records = 0;
  std::uint64_t recordBytes = 0;
  std::uint64_t checksum = 0;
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

void EncodeHeader(const SegmentHeader& header, std::uint8_t* out) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  Put64(out + 8, header.fileSize);
  Put32(out + 16, header.segment);
  Put32(out + 20, header.records);
  Put64(out + 24, header.recordBytes);
  Put64(out + 32, header.checksum);
  Checksum self;
  self.Add(out, 40);
  Put64(out + 40, self.Value());
}

bool DecodeHeader(const std::uint8_t* in, SegmentHeader& header) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
  Checksum self;
  self.Add(in, 40);
  if (self.Value() != Get64(in + 40)) return false;
  header.fileSize = Get64(in + 8);
  header.segment = Get32(in + 16);
  header.records = Get32(in + 20);
  header.recordBytes = Get64(in + 24);
  header.checksum = Get64(in + 32);
  return true;
}

int SyncData(int fd) { return fdatasync(fd) == 0 ? 0 : DosErrorFromImageErrno(errno); }

int SyncDirectoryOf(const std::string& path) {
  std::string directory = ".";
  auto slash = path.rfind('/');
  if (slash != std::string::npos) directory = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromImageErrno(errno);
  int result = fsync(fd) == 0 ? 0 : DosErrorFromImageErrno(errno);
  close(fd);
  return result;
}

std::uint64_t FileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

struct Segment {
  std::uint64_t position;  // of its first record
  std::uint32_t records;
};

// The valid segments of a journal, in order; false when the journal holds
// a valid segment that cannot be ours to apply.
bool ScanJournal(int journal, std::uint64_t imageSize, std::vector<Segment>& segments, std::string& why) {
  std::uint64_t journalSize = FileSize(journal);
  std::uint64_t position = 0;
  std::vector<std::uint8_t> buffer(kChunk);
  for (std::uint32_t number = 0; position + kHeaderSize <= journalSize; ++number) {
    SegmentHeader header;
    if (ReadImageBytes(journal, position, buffer.data(), kHeaderSize) != 0) break;
    if (!DecodeHeader(buffer.data(), header) || header.segment != number) break;
    if (header.fileSize != imageSize) {
      why = "it belongs to an image of " + std::to_string(header.fileSize) + " bytes, not " +
            std::to_string(imageSize) + " (move it away only if the image was replaced)";
      return false;
    }
    std::uint64_t start = position + kHeaderSize;
    if (header.recordBytes > journalSize - start) break;  // never finished
    Checksum sum;
    std::uint64_t at = start;
    std::uint64_t end = start + header.recordBytes;
    bool whole = true;
    for (std::uint32_t k = 0; k < header.records && whole; ++k) {
      std::uint8_t head[kRecordHead];
      if (end - at < kRecordHead || ReadImageBytes(journal, at, head, kRecordHead) != 0) {
        whole = false;
        break;
      }
      sum.Add(head, kRecordHead);
      std::uint64_t length = Get32(head + 8);
      at += kRecordHead;
      if (length > end - at) {
        whole = false;
        break;
      }
      for (std::uint64_t done = 0; done < length;) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
        if (ReadImageBytes(journal, at + done, buffer.data(), part) != 0) {
          whole = false;
          break;
        }
        sum.Add(buffer.data(), part);
        done += part;
      }
      at += length;
    }
    if (!whole || at != end || sum.Value() != header.checksum) break;
    // Checksummed records are ours; they must lie within the image.
    at = start;
    for (std::uint32_t k = 0; k < header.records; ++k) {
      std::uint8_t head[kRecordHead];
      ReadImageBytes(journal, at, head, kRecordHead);
      std::uint64_t offset = Get64(head);
      std::uint64_t length = Get32(head + 8);
      if (offset > imageSize || length > imageSize - offset) {
        why = "it names bytes beyond the end of the image";
        return false;
      }
      at += kRecordHead + length;
    }
    segments.push_back({start, header.records});
    position = end;
  }
  return true;
}

// Writes a segment's originals back into the image.
int ApplySegment(int journal, int image, const Segment& segment) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t at = segment.position;
  for (std::uint32_t k = 0; k < segment.records; ++k) {
    std::uint8_t head[kRecordHead];
    if (int rc = ReadImageBytes(journal, at, head, kRecordHead)) return rc;
    std::uint64_t offset = Get64(head);
    std::uint64_t length = Get32(head + 8);
    at += kRecordHead;
    for (std::uint64_t done = 0; done < length;) {
      std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
      if (int rc = ReadImageBytes(journal, at + done, buffer.data(), part)) return rc;
      if (int rc = WriteImageBytes(image, offset + done, buffer.data(), part)) return rc;
      done += part;
    }
    at += length;
  }
  return 0;
}

// Rolls the image back from an open journal and empties the journal.
int RollBack(int journal, int image, std::string& why) {
  std::vector<Segment> segments;
  if (!ScanJournal(journal, FileSize(image), segments, why)) return dos_error::kMediaError;
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    if (int rc = ApplySegment(journal, image, *segment)) {
      why = "the image cannot be written";
      return rc;
    }
  }
  if (!segments.empty()) {
    if (int rc = SyncData(image)) {
      why = "the image cannot be synced";
      return rc;
    }
  }
  if (ftruncate(journal, 0) != 0 || fdatasync(journal) != 0) {
    why = "the journal cannot be emptied";
    return DosErrorFromImageErrno(errno);
  }
  return 0;
}

// The journals of the images open in this run, for a signal handler: a
// journal that holds no step may go, one that holds a step stays for the
// next open to roll back.
struct OpenJournal {
  std::atomic<bool> used{false};
  std::atomic<bool> idle{true};
  char path[4096] = {};
};

std::array<OpenJournal, 8>& OpenJournals() {
  static std::array<OpenJournal, 8> journals;
  return journals;
}

int RegisterJournal(const std::string& path) {
  if (path.size() >= sizeof(OpenJournal::path)) return -1;
  for (int k = 0; k < static_cast<int>(OpenJournals().size()); ++k) {
    OpenJournal& entry = OpenJournals()[k];
    bool expected = false;
    if (!entry.used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.idle.store(true);
    return k;
  }
  return -1;
}

// Ending signals wait while a step goes into the journal and in place, so
// that a signal the program catches finds the image between steps.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void RemoveIdleJournals() {
  for (OpenJournal& entry : OpenJournals())
    if (entry.used.load() && entry.idle.load()) unlink(entry.path);
}

int JournaledImage::Recover(int fd, const std::string& journalPath, std::string& problem) {
  int journal = open(journalPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (journal < 0) {
    if (errno == ENOENT) return 0;
    problem = journalPath + ": " + std::strerror(errno) + "; it may hold an unfinished step of the image";
    return DosErrorFromImageErrno(errno);
  }
  std::string why;
  int rc = RollBack(journal, fd, why);
  close(journal);
  if (rc != 0) {
    problem = journalPath + ": an interrupted step cannot be undone: " + why;
    return rc;
  }
  unlink(journalPath.c_str());
  return 0;
}

JournaledImage::JournaledImage(int fd, std::string journalPath, std::uint64_t offset, std::uint64_t length,
                               JournalOptions options)
    : fd_(fd),
      journalPath_(std::move(journalPath)),
      offset_(offset),
      length_(length),
      fileSize_(FileSize(fd)),
      options_(std::move(options)),
      registered_(RegisterJournal(journalPath_)) {}

JournaledImage::~JournaledImage() {
  if (registered_ >= 0) OpenJournals()[registered_].used.store(false);
  if (!dead_) {
    if (segments_ > 0) FailStep(0);
    if (journalFd_ >= 0 && FileSize(journalFd_) == 0) unlink(journalPath_.c_str());
  }
  if (journalFd_ >= 0) close(journalFd_);
}

int JournaledImage::Io() {
  if (dead_) return dead_;
  if (options_.hook) {
    if (int rc = options_.hook(JournalEvent::kHostIo)) return dead_ = rc;
  }
  return 0;
}

int JournaledImage::Stop(JournalEvent event) {
  if (options_.hook) {
    if (int rc = options_.hook(event)) return dead_ = rc;
  }
  return 0;
}

int JournaledImage::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (dead_) return dead_;
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  if (int rc = ReadImageBytes(fd_, offset_ + offset, data, size)) return rc;
  // This step's writes show through.
  auto* out = static_cast<std::uint8_t*>(data);
  std::uint64_t end = offset + size;
  for (auto it = pending_.lower_bound(offset / kSector); it != pending_.end() && it->first * kSector < end;
       ++it) {
    std::uint64_t sectorStart = it->first * kSector;
    std::uint64_t from = std::max(sectorStart, offset);
    std::uint64_t to = std::min(sectorStart + kSector, end);
    std::memcpy(out + (from - offset), it->second.data() + (from - sectorStart), to - from);
  }
  return 0;
}

int JournaledImage::Write(std::uint64_t offset, const void* data, std::size_t size) {
  if (dead_) return dead_;
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint64_t end = offset + size;
  for (std::uint64_t sector = offset / kSector; sector * kSector < end; ++sector) {
    std::uint64_t sectorStart = sector * kSector;
    std::uint64_t from = std::max(sectorStart, offset);
    std::uint64_t to = std::min(sectorStart + kSector, end);
    auto it = pending_.find(sector);
    if (it == pending_.end()) {
      Sector bytes(kSector, 0);
      std::uint64_t have = std::min(kSector, length_ - sectorStart);
      if (from != sectorStart || to != sectorStart + kSector) {
        if (int rc = ReadImageBytes(fd_, offset_ + sectorStart, bytes.data(), have)) return rc;
      }
      it = pending_.emplace(sector, std::move(bytes)).first;
    }
    std::memcpy(it->second.data() + (from - sectorStart), in + (from - offset), to - from);
  }
  if (pending_.size() * kSector > options_.maxBufferedBytes) return Spill();
  return 0;
}

int JournaledImage::WriteFresh(std::uint64_t offset, const void* data, std::size_t size) {
  if (dead_) return dead_;
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint64_t end = offset + size;
  // Should a buffered sector be overwritten, the newest bytes win there too.
  for (auto it = pending_.lower_bound(offset / kSector); it != pending_.end() && it->first * kSector < end;
       ++it) {
    std::uint64_t sectorStart = it->first * kSector;
    std::uint64_t from = std::max(sectorStart, offset);
    std::uint64_t to = std::min(sectorStart + kSector, end);
    std::memcpy(it->second.data() + (from - sectorStart), in + (from - offset), to - from);
  }
  if (int rc = Io()) return rc;
  freshWritten_ = true;
  return WriteImageBytes(fd_, offset_ + offset, data, size);
}

// Journals the originals of the buffered sectors not yet journaled in this
// step, as one segment, and syncs it.
int JournaledImage::WriteSegment() {
  if (journalFd_ < 0) {
    bool created = true;
    journalFd_ = open(journalPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (journalFd_ < 0 && errno == EEXIST) {
      created = false;
      journalFd_ = open(journalPath_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (journalFd_ < 0) return DosErrorFromImageErrno(errno);
    if (created) {
      if (int rc = Io()) return rc;
      if (int rc = SyncDirectoryOf(journalPath_)) return rc;
    }
  }
  SegmentHeader header;
  header.fileSize = fileSize_;
  header.segment = segments_;
  std::uint64_t at = journalEnd_ + kHeaderSize;
  Checksum sum;
  std::vector<std::uint8_t> buffer(kChunk);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (journaled_.count(it->first)) {
      ++it;
      continue;
    }
    // A run of adjacent sectors makes one record.
    std::uint64_t first = it->first;
    std::uint64_t count = 0;
    while (it != pending_.end() && it->first == first + count && !journaled_.count(it->first) &&
           count * kSector < kChunk) {
      ++count;
      ++it;
    }
    std::uint64_t imageOffset = offset_ + first * kSector;
    std::size_t length = static_cast<std::size_t>(std::min(count * kSector, length_ - first * kSector));
    std::uint8_t head[kRecordHead] = {};
    Put64(head, imageOffset);
    Put32(head + 8, static_cast<std::uint32_t>(length));
    if (int rc = ReadImageBytes(fd_, imageOffset, buffer.data(), length)) return rc;
    sum.Add(head, kRecordHead);
    sum.Add(buffer.data(), length);
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(journalFd_, at, head, kRecordHead)) return rc;
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(journalFd_, at + kRecordHead, buffer.data(), length)) return rc;
    at += kRecordHead + length;
    ++header.records;
  }
  header.recordBytes = at - (journalEnd_ + kHeaderSize);
  header.checksum = sum.Value();
  std::uint8_t encoded[kHeaderSize];
  EncodeHeader(header, encoded);
  if (int rc = Io()) return rc;
  if (int rc = WriteImageBytes(journalFd_, journalEnd_, encoded, kHeaderSize)) return rc;
  if (int rc = Io()) return rc;
  if (int rc = SyncData(journalFd_)) return rc;
  for (const auto& [sector, bytes] : pending_) journaled_.insert(sector);
  journalEnd_ = at;
  ++segments_;
  return 0;
}

int JournaledImage::WritePendingInPlace() {
  for (const auto& [sector, bytes] : pending_) {
    std::size_t length = static_cast<std::size_t>(std::min(kSector, length_ - sector * kSector));
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(fd_, offset_ + sector * kSector, bytes.data(), length)) return rc;
  }
  pending_.clear();
  return 0;
}

int JournaledImage::Spill() {
  EndingSignalsHeld held;
  if (registered_ >= 0) OpenJournals()[registered_].idle.store(false);
  if (int rc = WriteSegment()) return FailStep(rc);
  if (int rc = WritePendingInPlace()) return FailStep(rc);
  return 0;
}

int JournaledImage::Invalidate() {
  if (int rc = Io()) return rc;
  if (ftruncate(journalFd_, 0) != 0) return DosErrorFromImageErrno(errno);
  if (int rc = Io()) return rc;
  return SyncData(journalFd_);
}

void JournaledImage::DropStep() {
  if (registered_ >= 0) OpenJournals()[registered_].idle.store(true);
  pending_.clear();
  journaled_.clear();
  segments_ = 0;
  journalEnd_ = 0;
  freshWritten_ = false;
}

// A step that failed on the host is undone here and now if it can be (the
// next open would do it otherwise); a test's crash leaves everything as it
// lies.
int JournaledImage::FailStep(int code) {
  if (dead_) return dead_;
  if (segments_ == 0) {
    if (journalFd_ >= 0 && journalEnd_ == 0 && ftruncate(journalFd_, 0) != 0) dead_ = code;
    DropStep();
    return code;
  }
  std::string why;
  if (RollBack(journalFd_, fd_, why) != 0) dead_ = code ? code : dos_error::kMediaError;
  DropStep();
  return code;
}

int JournaledImage::Commit() {
  if (dead_) return dead_;
  EndingSignalsHeld held;
  if (pending_.empty() && segments_ == 0) {
    if (!freshWritten_) return 0;
    if (int rc = Io()) return rc;
    if (int rc = SyncData(fd_)) return FailStep(rc);
    freshWritten_ = false;
    return Stop(JournalEvent::kFreshDurable);
  }
  if (freshWritten_) {
    if (int rc = Io()) return rc;
    if (int rc = SyncData(fd_)) return FailStep(rc);
    if (int rc = Stop(JournalEvent::kFreshDurable)) return rc;
  }
  if (int rc = WriteSegment()) return FailStep(rc);
  if (int rc = Stop(JournalEvent::kJournalDurable)) return rc;
  if (int rc = WritePendingInPlace()) return FailStep(rc);
  if (int rc = Io()) return rc;
  if (int rc = SyncData(fd_)) return FailStep(rc);
  if (int rc = Stop(JournalEvent::kInPlaceDurable)) return rc;
  if (int rc = Invalidate()) return FailStep(rc);
  DropStep();
  return Stop(JournalEvent::kStepDone);
}

int JournaledImage::Flush() {
  if (dead_) return dead_;
  if (int rc = Io()) return rc;
  if (int rc = SyncData(fd_)) return rc;
  freshWritten_ = false;
  if (journalFd_ >= 0 && segments_ == 0 && pending_.empty()) {
    close(journalFd_);
    journalFd_ = -1;
    unlink(journalPath_.c_str());
  }
  return 0;
}

}  // namespace kt::platform
