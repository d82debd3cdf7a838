// The journaled image device; see journaled_image.h.
//
// The journal is a run of segments, each a 512-byte header (naming the
// image file by device and inode) and records: the original bytes of an
// image range, or the digests of the sectors the segment is about to write
// in place. A step writes one segment, or several when its buffer spills;
// a segment counts only when its checksums hold, so a torn journal means
// its bytes were never written in place. An empty journal means no step is
// in progress. A rollback goes ahead only where every journaled sector
// still holds its original or one of the step's digests: anything else was
// written by someone else since, and writing the originals over it would
// destroy that.
#include "platform/drives/hard_disk/journaled_image.h"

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
#include "platform/drives/host/image_io.h"

namespace kt::platform {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kRecordHead = 16;
constexpr std::size_t kChunk = 64 * 1024;
constexpr char kMagic[8] = {'K', 'T', 'J', 'O', 'U', 'R', 'N', '3'};
// A segment's flag: its step may make the file longer than it was, and a
// rollback cuts it back.
constexpr std::uint32_t kGrows = 1;
constexpr std::uint32_t kOriginals = 0;
constexpr std::uint32_t kDigests = 1;
// Sectors per record: 64 KB of originals, or of digests.
constexpr std::uint64_t kOriginalRun = kChunk / kSector;
constexpr std::uint64_t kDigestRun = kChunk / 8;

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

FileIdentity IdentityOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size)};
}

struct SegmentHeader {
  std::uint64_t fileSize = 0;
  std::uint32_t segment = 0;
  std::uint32_t records = 0;
  std::uint64_t recordBytes = 0;
  std::uint64_t checksum = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t flags = 0;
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

// What a sector holds, for telling the step's bytes from anyone else's.
std::uint64_t SectorDigest(const std::uint8_t* data, std::size_t size) {
  Checksum sum;
  sum.Add(data, size);
  return sum.Value();
}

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
  Put64(out + 40, header.device);
  Put64(out + 48, header.inode);
  Put32(out + 56, header.flags);
  Checksum self;
  self.Add(out, 64);
  Put64(out + 64, self.Value());
}

bool DecodeHeader(const std::uint8_t* in, SegmentHeader& header) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
  Checksum self;
  self.Add(in, 64);
  if (self.Value() != Get64(in + 64)) return false;
  header.fileSize = Get64(in + 8);
  header.segment = Get32(in + 16);
  header.records = Get32(in + 20);
  header.recordBytes = Get64(in + 24);
  header.checksum = Get64(in + 32);
  header.device = Get64(in + 40);
  header.inode = Get64(in + 48);
  header.flags = Get32(in + 56);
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

// Why a journal is not rolled back: the user must look at the image.
enum class Mismatch { kNone, kOtherFile, kOtherSize, kBeyondTheEnd, kChanged, kOtherFormat };

struct JournalScan {
  std::vector<Segment> segments;
  Mismatch mismatch = Mismatch::kNone;
  std::uint64_t journaledSize = 0;  // the image's size the journal was written for
  bool grows = false;               // the step may have made the file longer
  std::uint64_t changedSectors = 0;
};

struct RecordHead {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t kind = 0;
};

RecordHead DecodeRecordHead(const std::uint8_t* head) {
  return {Get64(head), Get32(head + 8), Get32(head + 12)};
}

// Calls visit(head, bytes) for each record of a segment, the record's bytes
// read whole (at most kChunk); stops at the first nonzero result.
template <typename Visit>
int ForEachRecord(int journal, const Segment& segment, Visit visit) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t at = segment.position;
  for (std::uint32_t k = 0; k < segment.records; ++k) {
    std::uint8_t head[kRecordHead];
    if (int rc = ReadImageBytes(journal, at, head, kRecordHead)) return rc;
    RecordHead record = DecodeRecordHead(head);
    at += kRecordHead;
    if (record.length > kChunk) return dos_error::kMediaError;
    if (int rc = ReadImageBytes(journal, at, buffer.data(), record.length)) return rc;
    if (int rc = visit(record, buffer.data())) return rc;
    at += record.length;
  }
  return 0;
}

// The valid segments of a journal, in order, and whether they may be
// applied to this image file at all.
int ScanJournal(int journal, const FileIdentity& image, JournalScan& scan) {
  std::uint64_t journalSize = FileSize(journal);
  std::uint64_t position = 0;
  std::vector<std::uint8_t> buffer(kChunk);
  for (std::uint32_t number = 0; position + kHeaderSize <= journalSize; ++number) {
    SegmentHeader header;
    if (ReadImageBytes(journal, position, buffer.data(), kHeaderSize) != 0) break;
    // An earlier version's journal cannot be read here, and what it holds
    // may be a step to undo: the user must look, not we discard it.
    if (number == 0 && std::memcmp(buffer.data(), kMagic, sizeof kMagic - 1) == 0 &&
        buffer[sizeof kMagic - 1] != static_cast<std::uint8_t>(kMagic[sizeof kMagic - 1])) {
      scan.mismatch = Mismatch::kOtherFormat;
      return 0;
    }
    if (!DecodeHeader(buffer.data(), header) || header.segment != number) break;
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
      if (length > end - at || length > kChunk || ReadImageBytes(journal, at, buffer.data(), length) != 0) {
        whole = false;
        break;
      }
      sum.Add(buffer.data(), length);
      at += length;
    }
    if (!whole || at != end || sum.Value() != header.checksum) break;
    // A whole segment was written for one file; is this that file?
    if (header.device != image.device || header.inode != image.inode) {
      scan.mismatch = Mismatch::kOtherFile;
      return 0;
    }
    // Every segment of a step names the size the file had before it.
    if (!scan.segments.empty() && header.fileSize != scan.journaledSize) {
      scan.mismatch = Mismatch::kOtherSize;
      return 0;
    }
    scan.journaledSize = header.fileSize;
    scan.grows = scan.grows || (header.flags & kGrows) != 0;
    Segment segment{start, header.records};
    // Originals were read from the file as it was.
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t*) {
      bool inside = record.kind != kOriginals ||
                    (record.offset <= header.fileSize && record.length <= header.fileSize - record.offset);
      return inside ? 0 : static_cast<int>(dos_error::kMediaError);
    });
    if (rc != 0) {
      scan.mismatch = Mismatch::kBeyondTheEnd;
      return 0;
    }
    scan.segments.push_back(segment);
    position = end;
  }
  // A file the step grew may be longer now, never shorter.
  if (!scan.segments.empty() && scan.journaledSize != image.size &&
      !(scan.grows && image.size > scan.journaledSize))
    scan.mismatch = Mismatch::kOtherSize;
  return 0;
}

// Counts the journaled sectors that hold neither their original bytes nor
// bytes the step wrote there.
int CountChangedSectors(int journal, int image, JournalScan& scan) {
  std::map<std::uint64_t, std::vector<std::uint64_t>> written;  // image offset -> digests
  for (const Segment& segment : scan.segments) {
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* bytes) {
      if (record.kind != kDigests) return 0;
      for (std::uint32_t k = 0; k + 8 <= record.length; k += 8)
        written[record.offset + k / 8 * kSector].push_back(Get64(bytes + k));
      return 0;
    });
    if (rc) return rc;
  }
  std::vector<std::uint8_t> now(kChunk);
  for (const Segment& segment : scan.segments) {
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* original) {
      if (record.kind != kOriginals) return 0;
      if (int read = ReadImageBytes(image, record.offset, now.data(), record.length)) return read;
      for (std::uint32_t from = 0; from < record.length; from += kSector) {
        std::size_t size = std::min<std::size_t>(kSector, record.length - from);
        if (std::memcmp(now.data() + from, original + from, size) == 0) continue;
        auto digests = written.find(record.offset + from);
        std::uint64_t digest = SectorDigest(now.data() + from, size);
        if (digests == written.end() ||
            std::find(digests->second.begin(), digests->second.end(), digest) == digests->second.end())
          ++scan.changedSectors;
      }
      return 0;
    });
    if (rc) return rc;
  }
  if (scan.changedSectors > 0) scan.mismatch = Mismatch::kChanged;
  return 0;
}

// Writes a segment's originals back into the image.
int ApplySegment(int journal, int image, const Segment& segment) {
  return ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* bytes) {
    return record.kind == kOriginals ? WriteImageBytes(image, record.offset, bytes, record.length) : 0;
  });
}

// Rolls the image back from an open journal and empties the journal; or,
// when the journal does not match the image as it is now, leaves both as
// they are (mismatch says why).
int RollBack(int journal, int image, JournalScan& scan, std::string& why) {
  if (int rc = ScanJournal(journal, IdentityOf(image), scan); rc != 0 || scan.mismatch != Mismatch::kNone) {
    why = "the journal cannot be read";
    return rc ? rc : dos_error::kMediaError;
  }
  if (int rc = CountChangedSectors(journal, image, scan); rc != 0 || scan.mismatch != Mismatch::kNone) {
    why = "the image cannot be read";
    return rc ? rc : dos_error::kMediaError;
  }
  for (auto segment = scan.segments.rbegin(); segment != scan.segments.rend(); ++segment) {
    if (int rc = ApplySegment(journal, image, *segment)) {
      why = "the image cannot be written";
      return rc;
    }
  }
  if (scan.grows && FileSize(image) > scan.journaledSize &&
      ftruncate(image, static_cast<off_t>(scan.journaledSize)) != 0) {
    why = "the image cannot be cut back to its size";
    return DosErrorFromImageErrno(errno);
  }
  if (!scan.segments.empty()) {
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

// What the user is told of a journal that does not match its image.
std::string MismatchProblem(const JournalScan& scan, const std::string& image, const std::string& journal,
                            std::uint64_t imageSize) {
  std::string what;
  switch (scan.mismatch) {
    case Mismatch::kOtherFile:
      what = journal + " was left by an interrupted run on another file than the one now named " + image +
             " (the image was replaced since)";
      break;
    case Mismatch::kOtherSize:
      what = image + " changed after an interrupted run: it is " + std::to_string(imageSize) +
             " bytes, its journal " + journal + " was written for " + std::to_string(scan.journaledSize);
      break;
    case Mismatch::kBeyondTheEnd: what = journal + " names bytes beyond the end of " + image; break;
    case Mismatch::kChanged:
      what = image + " changed after an interrupted run: " + std::to_string(scan.changedSectors) +
             " of the sectors its journal " + journal + " would restore now hold bytes another program wrote";
      break;
    case Mismatch::kOtherFormat:
      what = journal +
             " was left by an interrupted run of an earlier version, whose journal this one cannot read";
      break;
    case Mismatch::kNone: break;
  }
  return what + "; nothing was rolled back. Check the image (fsck.fat -n on its FAT file system), then " +
         "remove " + journal + " to use it";
}

// The journals of the images open in this run, for a signal handler: a
// journal that holds no step may go, one that holds a step stays for the
// next open to roll back.
struct OpenJournal {
  std::atomic<bool> used{false};
  std::atomic<bool> idle{true};
  // A step that has only made the file longer, nothing of it in place yet:
  // cutting the file back to cutTo undoes it.
  std::atomic<int> cutFd{-1};
  std::atomic<std::uint64_t> cutTo{0};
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
  for (OpenJournal& entry : OpenJournals()) {
    if (!entry.used.load()) continue;
    if (entry.idle.load()) {
      unlink(entry.path);
    } else if (int fd = entry.cutFd.load(); fd >= 0) {
      if (ftruncate(fd, static_cast<off_t>(entry.cutTo.load())) == 0 && fsync(fd) == 0) unlink(entry.path);
    }
  }
}

int JournaledImage::Recover(int fd, const std::string& journalPath, std::string& problem,
                            const std::string& imageName) {
  int journal = open(journalPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (journal < 0) {
    if (errno == ENOENT) return 0;
    problem = journalPath + ": " + std::strerror(errno) + "; it may hold an unfinished step of the image";
    return DosErrorFromImageErrno(errno);
  }
  std::string why;
  JournalScan scan;
  int rc = RollBack(journal, fd, scan, why);
  close(journal);
  if (scan.mismatch != Mismatch::kNone) {
    std::string image = imageName.empty() ? journalPath.substr(0, journalPath.size() - 8) : imageName;
    problem = MismatchProblem(scan, image, journalPath, FileSize(fd));
    return rc;
  }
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
      fileDevice_(IdentityOf(fd).device),
      fileInode_(IdentityOf(fd).inode),
      fileSize_(IdentityOf(fd).size),
      onDisk_(length),
      // Only a device of the whole file, in whole sectors, may grow.
      growable_(offset == 0 && length == fileSize_ && length % kSector == 0),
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
  auto* out = static_cast<std::uint8_t*>(data);
  std::uint64_t end = offset + size;
  // Where the step has grown the device but nothing is on the disk yet,
  // zeros.
  std::uint64_t stored = std::min(end, std::max(offset, onDisk_));
  if (stored > offset) {
    if (int rc = ReadImageBytes(fd_, offset_ + offset, data, static_cast<std::size_t>(stored - offset)))
      return rc;
  }
  std::memset(out + (stored - offset), 0, static_cast<std::size_t>(end - stored));
  // This step's writes show through.
  for (auto it = pending_.lower_bound(offset / kSector); it != pending_.end() && it->first * kSector < end;
       ++it) {
    std::uint64_t sectorStart = it->first * kSector;
    std::uint64_t from = std::max(sectorStart, offset);
    std::uint64_t to = std::min(sectorStart + kSector, end);
    std::memcpy(out + (from - offset), it->second.data() + (from - sectorStart), to - from);
  }
  return 0;
}

int JournaledImage::Grow(std::uint64_t offset, std::size_t size) {
  if (offset <= length_ && size <= length_ - offset) return 0;
  if (!growable_ || offset > ~std::uint64_t{0} - size) return dos_error::kMediaError;
  length_ = offset + size;
  return 0;
}

int JournaledImage::Write(std::uint64_t offset, const void* data, std::size_t size) {
  if (dead_) return dead_;
  if (int rc = Grow(offset, size)) return rc;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint64_t end = offset + size;
  if (end > fileSize_) grows_ = true;
  for (std::uint64_t sector = offset / kSector; sector * kSector < end; ++sector) {
    std::uint64_t sectorStart = sector * kSector;
    std::uint64_t from = std::max(sectorStart, offset);
    std::uint64_t to = std::min(sectorStart + kSector, end);
    auto it = pending_.find(sector);
    if (it == pending_.end()) {
      Sector bytes(kSector, 0);
      std::uint64_t have = sectorStart < onDisk_ ? std::min(kSector, onDisk_ - sectorStart) : 0;
      if (have > 0 && (from != sectorStart || to != sectorStart + kSector)) {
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
  if (int rc = Grow(offset, size)) return rc;
  // A sector this step already writes stays the step's, so that the
  // journal knows every byte it may find there after a crash.
  std::uint64_t end = offset + size;
  for (std::uint64_t sector = offset / kSector; sector * kSector < end; ++sector)
    if (pending_.count(sector) || journaled_.count(sector)) return Write(offset, data, size);
  // Bytes past the file's end only once the journal says how long it was.
  if (end > fileSize_ && !growthJournaled_) {
    grows_ = true;
    EndingSignalsHeld held;
    if (registered_ >= 0) OpenJournals()[registered_].idle.store(false);
    if (int rc = WriteSegment()) return FailStep(rc);
    if (registered_ >= 0 && !inPlace_) {
      OpenJournals()[registered_].cutTo.store(fileSize_);
      OpenJournals()[registered_].cutFd.store(fd_);
    }
  }
  if (int rc = Io()) return rc;
  freshWritten_ = true;
  if (int rc = WriteImageBytes(fd_, offset_ + offset, data, size)) return rc;
  onDisk_ = std::max(onDisk_, end);
  return 0;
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
  header.device = fileDevice_;
  header.inode = fileInode_;
  header.flags = grows_ ? kGrows : 0;
  header.segment = segments_;
  std::uint64_t at = journalEnd_ + kHeaderSize;
  Checksum sum;
  std::vector<std::uint8_t> buffer(kChunk);
  auto put = [&](std::uint32_t kind, std::uint64_t imageOffset, std::size_t length) {
    std::uint8_t head[kRecordHead] = {};
    Put64(head, imageOffset);
    Put32(head + 8, static_cast<std::uint32_t>(length));
    Put32(head + 12, kind);
    sum.Add(head, kRecordHead);
    sum.Add(buffer.data(), length);
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(journalFd_, at, head, kRecordHead)) return rc;
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(journalFd_, at + kRecordHead, buffer.data(), length)) return rc;
    at += kRecordHead + length;
    ++header.records;
    return 0;
  };
  auto sectorBytes = [&](std::uint64_t sector) {
    return static_cast<std::size_t>(std::min(kSector, length_ - sector * kSector));
  };
  // The originals of the sectors this step has not journaled yet, a run of
  // adjacent sectors to a record.
  for (auto it = pending_.begin(); it != pending_.end();) {
    // A sector past the file's old end has no original: the rollback cuts
    // it off.
    if (journaled_.count(it->first) || offset_ + it->first * kSector >= fileSize_) {
      ++it;
      continue;
    }
    std::uint64_t first = it->first;
    std::uint64_t count = 0;
    while (it != pending_.end() && it->first == first + count && !journaled_.count(it->first) &&
           offset_ + it->first * kSector < fileSize_ && count < kOriginalRun) {
      ++count;
      ++it;
    }
    std::uint64_t imageOffset = offset_ + first * kSector;
    std::size_t length = static_cast<std::size_t>(std::min(count * kSector, length_ - first * kSector));
    if (int rc = ReadImageBytes(fd_, imageOffset, buffer.data(), length)) return rc;
    if (int rc = put(kOriginals, imageOffset, length)) return rc;
  }
  // The digests of every sector about to go in place, so that a rollback
  // can tell them from another program's writes.
  for (auto it = pending_.begin(); it != pending_.end();) {
    std::uint64_t first = it->first;
    std::uint64_t count = 0;
    while (it != pending_.end() && it->first == first + count && count < kDigestRun) {
      Put64(buffer.data() + count * 8, SectorDigest(it->second.data(), sectorBytes(it->first)));
      ++count;
      ++it;
    }
    if (int rc = put(kDigests, offset_ + first * kSector, static_cast<std::size_t>(count * 8))) return rc;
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
  growthJournaled_ = growthJournaled_ || grows_;
  return 0;
}

int JournaledImage::WritePendingInPlace() {
  if (registered_ >= 0) OpenJournals()[registered_].cutFd.store(-1);
  inPlace_ = true;
  for (const auto& [sector, bytes] : pending_) {
    std::size_t length = static_cast<std::size_t>(std::min(kSector, length_ - sector * kSector));
    if (int rc = Io()) return rc;
    if (int rc = WriteImageBytes(fd_, offset_ + sector * kSector, bytes.data(), length)) return rc;
    onDisk_ = std::max(onDisk_, sector * kSector + length);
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
  if (registered_ >= 0) {
    OpenJournals()[registered_].cutFd.store(-1);
    OpenJournals()[registered_].idle.store(true);
  }
  inPlace_ = false;
  pending_.clear();
  journaled_.clear();
  segments_ = 0;
  journalEnd_ = 0;
  freshWritten_ = false;
  grows_ = growthJournaled_ = false;
  // A step undone leaves the file as long as it was; one committed has
  // made fileSize_ its new length.
  if (growable_) length_ = onDisk_ = fileSize_;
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
  JournalScan scan;
  if (RollBack(journalFd_, fd_, scan, why) != 0) dead_ = code ? code : dos_error::kMediaError;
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
  if (growable_) fileSize_ = length_;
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
