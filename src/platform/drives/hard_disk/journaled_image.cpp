// The journaled image device; see journaled_image.h.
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
#include "platform/drives/hard_disk/journal_format.h"
#include "platform/drives/hard_disk/journal_scan.h"
#include "platform/drives/host/image_io.h"
#include "platform/ending_signals_held.h"
#include "platform/signal_registry.h"

namespace kt::platform {

namespace {

using namespace journal;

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

// Removes path while it still names the file open as fd, which we made:
// never a file someone has put in its name since.
void UnlinkIfStill(const std::string& path, int fd) {
  struct stat open {
  }, named{};
  if (fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
      open.st_ino == named.st_ino)
    unlink(path.c_str());
}

// "" when the open file can be a journal of ours, else what it is.
std::string NotOurJournal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_nlink != 1) return "a file of " + std::to_string(info.st_nlink) + " names (hard links)";
  std::uint8_t start[kHeaderSize] = {};
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0 &&
      ReadImageBytes(fd, 0, start, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderSize))))
    return "it cannot be read";
  if (!CouldBeJournal(start, size)) return std::to_string(size) + " bytes that are no journal";
  return "";
}

// The journals of the images open in this run, for a signal handler: a
// journal that holds no step may go, one that holds a step stays for the
// next open to roll back.
struct OpenJournal {
  std::atomic<bool> idle{true};
  // A step that has only made the file longer, nothing of it in place yet:
  // cutting the file back to cutTo undoes it.
  std::atomic<int> cutFd{-1};
  std::atomic<std::uint64_t> cutTo{0};
  // The journal file made under path (0: none open): removed only while
  // the name still leads to it.
  std::atomic<std::uint64_t> device{0};
  std::atomic<std::uint64_t> inode{0};
  char path[4096] = {};
};

SignalRegistry<OpenJournal, 8>& OpenJournals() {
  static SignalRegistry<OpenJournal, 8> journals;
  return journals;
}

int RegisterJournal(const std::string& path) {
  if (path.size() >= sizeof(OpenJournal::path)) return -1;
  return OpenJournals().Register([&](OpenJournal& entry) {
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.idle.store(true);
    entry.cutFd.store(-1);
    entry.inode.store(0);
  });
}

}  // namespace

void RemoveIdleJournals() {
  OpenJournals().ForEachLive([](OpenJournal& entry) {
    struct stat named {};
    bool ours = entry.inode.load() != 0 && lstat(entry.path, &named) == 0 &&
                static_cast<std::uint64_t>(named.st_dev) == entry.device.load() &&
                static_cast<std::uint64_t>(named.st_ino) == entry.inode.load();
    if (entry.idle.load()) {
      if (ours) unlink(entry.path);
    } else if (int fd = entry.cutFd.load(); fd >= 0) {
      if (ftruncate(fd, static_cast<off_t>(entry.cutTo.load())) == 0 && fsync(fd) == 0 && ours)
        unlink(entry.path);
    }
  });
}

int JournaledImage::Recover(int fd, const std::string& journalPath, std::string& problem,
                            const std::string& imageName, const std::string& check) {
  int journal = open(journalPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (journal < 0) {
    if (errno == ENOENT) return 0;
    problem = journalPath + ": " + std::strerror(errno) + "; it may hold an unfinished step of the image";
    return DosErrorFromImageErrno(errno);
  }
  std::string image = imageName.empty() ? journalPath.substr(0, journalPath.size() - 8) : imageName;
  // Only a journal of ours is rolled back, emptied or removed: a file
  // someone put in its name (a hard link to their notes, say) is theirs.
  if (std::string other = NotOurJournal(journal); !other.empty()) {
    close(journal);
    problem = journalPath + " lies where " + image +
              "'s journal goes but is not a journal of this program (" + other +
              "); it is left as it is and nothing was written: move it out of the way, then run again";
    return dos_error::kAccessDenied;
  }
  std::string why;
  JournalScan scan;
  int rc = RollBack(journal, fd, scan, why);
  if (scan.mismatch != Mismatch::kNone) {
    close(journal);
    problem = MismatchProblem(scan, image, journalPath, FileSize(fd), check);
    return rc;
  }
  if (rc != 0) {
    close(journal);
    problem = journalPath + ": an interrupted step cannot be undone: " + why;
    return rc;
  }
  UnlinkIfStill(journalPath, journal);
  close(journal);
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
      watch_(fd),
      registered_(RegisterJournal(journalPath_)) {}

JournaledImage::~JournaledImage() {
  OpenJournals().Forget(registered_);
  if (!dead_) {
    if (segments_ > 0) FailStep(0);
    if (journalFd_ >= 0 && FileSize(journalFd_) == 0) UnlinkIfStill(journalPath_, journalFd_);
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

int JournaledImage::Foreign(std::string what) {
  if (!foreign_.empty()) return dos_error::kMediaError;
  foreign_ = std::move(what);
  writers_ = watch_.Writers();
  EndingSignalsHeld held;
  bool undone = true;
  if (journalFd_ >= 0 && segments_ > 0) {
    std::uint64_t leftToOthers = 0;
    undone = RollBackOurs(journalFd_, fd_, offset_ + onDisk_, leftToOthers) == 0;
  }
  DropStep();
  if (undone && journalFd_ >= 0) {
    if (registered_ >= 0) OpenJournals()[registered_].inode.store(0);
    UnlinkIfStill(journalPath_, journalFd_);
    close(journalFd_);
    journalFd_ = -1;
  } else if (!undone && registered_ >= 0) {
    // The journal still holds the step, for the next open to look at.
    OpenJournals()[registered_].idle.store(false);
  }
  return dos_error::kMediaError;
}

int JournaledImage::CheckFile() {
  if (!foreign_.empty()) return dos_error::kMediaError;
  if (watch_.Unchanged()) return 0;
  return Foreign("its size or times changed while this run had it open");
}

int JournaledImage::CheckRead(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, bool learn) {
  if (!foreign_.empty()) return 0;  // looked at no more
  std::uint64_t first = (offset + kSector - 1) / kSector;
  for (std::uint64_t sector = first; (sector + 1) * kSector <= offset + size; ++sector) {
    const std::uint8_t* at = bytes + (sector * kSector - offset);
    if (learn ? digests_.Read(sector, at) : digests_.Holds(sector, at)) continue;
    return Foreign("sector " + std::to_string((offset_ + sector * kSector) / kSector) +
                   " of the file holds bytes this run neither read nor wrote there");
  }
  return 0;
}

int JournaledImage::WriteImage(std::uint64_t offset, const void* data, std::size_t size) {
  if (int rc = CheckFile()) return rc;
  if (int rc = Io()) return rc;
  int rc = WriteImageBytes(fd_, offset_ + offset, data, size);
  watch_.Ours();
  return rc;
}

// A sync lasts long enough for another program to write meanwhile.
int JournaledImage::SyncImage() {
  if (int rc = CheckFile()) return rc;
  if (int rc = Io()) return rc;
  if (int rc = SyncData(fd_)) return rc;
  return CheckFile();
}

std::string JournaledImage::Intrusion(const std::string& path, const std::string& check) const {
  return foreign_.empty() ? "" : ForeignWriteProblem(path, foreign_, writers_, check);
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
    if (int rc = CheckRead(offset, out, static_cast<std::size_t>(stored - offset), true)) return rc;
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
  if (int rc = CheckFile()) return rc;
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
        if (int rc = CheckRead(sectorStart, bytes.data(), have, true)) return rc;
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
  if (int rc = CheckFile()) return rc;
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
  freshWritten_ = true;
  digests_.Forget(offset / kSector, (end + kSector - 1) / kSector - offset / kSector);
  if (int rc = WriteImage(offset, data, size)) return rc;
  onDisk_ = std::max(onDisk_, end);
  return 0;
}

// Journals the originals of the buffered sectors not yet journaled in this
// step, as one segment, and syncs it.
int JournaledImage::WriteSegment() {
  if (journalFd_ < 0) {
    // Made here, never taken over: a file already in its name is not ours.
    journalFd_ = open(journalPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (journalFd_ < 0) return DosErrorFromImageErrno(errno);
    if (registered_ >= 0) {
      FileIdentity made = IdentityOf(journalFd_);
      OpenJournals()[registered_].device.store(made.device);
      OpenJournals()[registered_].inode.store(made.inode);
    }
    if (int rc = Io()) return rc;
    if (int rc = SyncDirectoryOf(journalPath_)) return rc;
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
  auto put = [&](RecordKind kind, std::uint64_t imageOffset, std::size_t length) {
    std::uint8_t head[kRecordHead];
    EncodeRecordHead({imageOffset, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(kind)},
                     head);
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
  // Sectors journaled earlier in this step hold what the run last saw
  // there: their originals, or what the step put in place.
  for (const auto& [sector, bytes] : pending_) {
    std::size_t length = sectorBytes(sector);
    if (!journaled_.count(sector) || sector * kSector + length > onDisk_) continue;
    if (int rc = ReadImageBytes(fd_, offset_ + sector * kSector, buffer.data(), length)) return rc;
    if (int rc = CheckRead(sector * kSector, buffer.data(), length, false)) return rc;
  }
  // The originals of the sectors this step has not journaled yet, a run of
  // adjacent sectors to a record; each must hold what the run last saw
  // there, or another program has written it.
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
    if (int rc = CheckRead(first * kSector, buffer.data(), length, false)) return rc;
    if (int rc = put(RecordKind::kOriginals, imageOffset, length)) return rc;
  }
  // The digests of every sector about to go in place, so that a rollback
  // can tell them from another program's writes.
  for (auto it = pending_.begin(); it != pending_.end();) {
    std::uint64_t first = it->first;
    std::uint64_t count = 0;
    while (it != pending_.end() && it->first == first + count && count < kDigestRun) {
      PutDigest(buffer.data() + count * 8, SectorDigest(it->second.data(), sectorBytes(it->first)));
      ++count;
      ++it;
    }
    if (int rc = put(RecordKind::kDigests, offset_ + first * kSector, static_cast<std::size_t>(count * 8)))
      return rc;
  }
  header.recordBytes = at - (journalEnd_ + kHeaderSize);
  header.checksum = sum.Value();
  std::uint8_t encoded[kHeaderSize];
  EncodeHeader(header, encoded);
  if (int rc = Io()) return rc;
  if (int rc = WriteImageBytes(journalFd_, journalEnd_, encoded, kHeaderSize)) return rc;
  if (int rc = Io()) return rc;
  if (int rc = SyncData(journalFd_)) return rc;
  if (int rc = CheckFile()) return rc;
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
    if (int rc = WriteImage(sector * kSector, bytes.data(), length)) return rc;
    if (length == kSector)
      digests_.Wrote(sector, bytes.data());
    else
      digests_.Forget(sector, 1);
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
  if (int rc = SyncData(journalFd_)) return rc;
  return CheckFile();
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
  if (!foreign_.empty()) return code;  // undone already as far as it can be
  if (segments_ == 0) {
    if (journalFd_ >= 0 && journalEnd_ == 0 && ftruncate(journalFd_, 0) != 0) dead_ = code;
    DropStep();
    return code;
  }
  std::string why;
  JournalScan scan;
  if (RollBack(journalFd_, fd_, scan, why) != 0) dead_ = code ? code : dos_error::kMediaError;
  // They hold their originals again, which the next read learns; the file
  // is as the rollback left it.
  for (std::uint64_t sector : journaled_) digests_.Forget(sector, 1);
  watch_.Ours();
  DropStep();
  return code;
}

int JournaledImage::Commit() {
  if (dead_) return dead_;
  if (int rc = CheckFile()) return rc;
  EndingSignalsHeld held;
  if (pending_.empty() && segments_ == 0) {
    if (!freshWritten_) return 0;
    if (int rc = SyncImage()) return FailStep(rc);
    freshWritten_ = false;
    return Stop(JournalEvent::kFreshDurable);
  }
  if (freshWritten_) {
    if (int rc = SyncImage()) return FailStep(rc);
    if (int rc = Stop(JournalEvent::kFreshDurable)) return rc;
  }
  if (int rc = WriteSegment()) return FailStep(rc);
  if (int rc = Stop(JournalEvent::kJournalDurable)) return rc;
  if (int rc = WritePendingInPlace()) return FailStep(rc);
  if (int rc = SyncImage()) return FailStep(rc);
  if (int rc = Stop(JournalEvent::kInPlaceDurable)) return rc;
  if (int rc = Invalidate()) return FailStep(rc);
  if (growable_) fileSize_ = length_;
  DropStep();
  return Stop(JournalEvent::kStepDone);
}

int JournaledImage::Flush() {
  if (dead_) return dead_;
  if (int rc = SyncImage()) return rc;
  freshWritten_ = false;
  if (journalFd_ >= 0 && segments_ == 0 && pending_.empty()) {
    if (registered_ >= 0) OpenJournals()[registered_].inode.store(0);
    UnlinkIfStill(journalPath_, journalFd_);
    close(journalFd_);
    journalFd_ = -1;
  }
  return 0;
}

}  // namespace kt::platform
