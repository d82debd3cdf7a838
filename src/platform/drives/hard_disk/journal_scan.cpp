// A journal read back against its image; see journal_scan.h.
#include "platform/drives/hard_disk/journal_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/dos.h"
#include "platform/drives/hard_disk/fsck_commands.h"
#include "platform/drives/host/image_io.h"

namespace kt::platform::journal {

namespace {

// A failed fstat gives 0, which RollBack and RollBackOurs take as a file that needs no cutting
// back.
std::uint64_t FileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

int SyncData(int fd) { return fdatasync(fd) == 0 ? 0 : DosErrorFromImageErrno(errno); }

// What a journaled sector holds now.
enum class Holds { kOriginal, kStepBytes, kOtherBytes };

// Calls visit(imageOffset, original, size, holds) for each journaled
// sector, oldest segment first.
template <typename Visit>
int ForEachJournaledSector(const JournalSource& journal, int image, const JournalScan& scan, Visit visit) {
  // A sector may be written by more than one segment of a step, so all its digests are kept, and a
  // match with any of them marks the bytes as the step's own.
  std::map<std::uint64_t, std::vector<std::uint64_t>> written;  // image offset -> the step's digests
  for (const FoundSegment& segment : scan.segments) {
    // All digests are gathered before any sector is judged, because the one that explains a
    // sector's present bytes may stand in a later segment than its originals.
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* bytes) {
      if (record.kind != static_cast<std::uint32_t>(RecordKind::kDigests)) return 0;
      std::vector<std::uint64_t> digests = DecodeDigests(bytes, record.length);
      // Digest k belongs to the k-th sector from the record's offset: at offset 4096, digest 2 is
      // for the sector at 5120.
      for (std::size_t k = 0; k < digests.size(); ++k)
        written[record.offset + k * kSector].push_back(digests[k]);
      return 0;
    });
    if (rc) return rc;
  }
  std::vector<std::uint8_t> now(kChunk);
  for (const FoundSegment& segment : scan.segments) {
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* original) {
      if (record.kind != static_cast<std::uint32_t>(RecordKind::kOriginals)) return 0;
      // ForEachRecord has already refused records longer than kChunk, so the bytes fit in now.
      if (int read = ReadImageBytes(image, record.offset, now.data(), record.length)) return read;
      for (std::uint32_t from = 0; from < record.length; from += kSector) {
        // The last piece may be shorter than a sector: a record of 700 bytes gives pieces of 512
        // and 188, and the digest is taken over that shorter size.
        std::size_t size = std::min<std::size_t>(kSector, record.length - from);
        Holds holds = Holds::kOriginal;
        // Bytes equal to the original need no digest: the sector was not yet written, or was
        // already restored, and either way there is nothing to undo.
        if (std::memcmp(now.data() + from, original + from, size) != 0) {
          auto digests = written.find(record.offset + from);
          std::uint64_t digest = SectorDigest(now.data() + from, size);
          bool ours = digests != written.end() && std::find(digests->second.begin(), digests->second.end(),
                                                            digest) != digests->second.end();
          holds = ours ? Holds::kStepBytes : Holds::kOtherBytes;
        }
        // The image was read for the whole record before this call, so a visit that writes its own
        // sector back does not disturb the sectors still to be judged here.
        if (int done = visit(record.offset + from, original + from, size, holds)) return done;
      }
      return 0;
    });
    if (rc) return rc;
  }
  return 0;
}

// Counts the journaled sectors that hold neither their original bytes nor
// bytes the step wrote there.
int CountChangedSectors(const JournalSource& journal, int image, JournalScan& scan) {
  int rc = ForEachJournaledSector(journal, image, scan,
                                  [&](std::uint64_t, const std::uint8_t*, std::size_t, Holds holds) {
                                    if (holds == Holds::kOtherBytes) ++scan.changedSectors;
                                    return 0;
                                  });
  // A read failure is returned as an error and sets no mismatch, so callers can tell an unreadable
  // image from a changed one.
  if (rc) return rc;
  if (scan.changedSectors > 0) scan.mismatch = Mismatch::kChanged;
  return 0;
}

// Writes a segment's originals back into the image.
int ApplySegment(const JournalSource& journal, int image, const FoundSegment& segment) {
  // Records of digests are passed over, as they only describe what the step wrote. Writing the
  // same originals again does no harm, so a rollback cut short can be repeated from the start.
  return ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t* bytes) {
    return record.kind == static_cast<std::uint32_t>(RecordKind::kOriginals)
               ? WriteImageBytes(image, record.offset, bytes, record.length)
               : 0;
  });
}

// Emptying the journal ends a rollback for good, so it must come after the image is synced. The
// sync here keeps the old segments from coming back after a crash and being applied to a later
// state of the image.
int EmptyJournal(int journal) {
  return ftruncate(journal, 0) == 0 && fdatasync(journal) == 0 ? 0 : DosErrorFromImageErrno(errno);
}

}  // namespace

// When fstat fails all three fields are 0, which callers cannot tell from a real answer except by
// the mismatch it leads to.
FileIdentity IdentityOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size)};
}

std::uint64_t FileSource::Size() const { return FileSize(fd_); }

int FileSource::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  return ReadImageBytes(fd_, offset, data, size);
}

// Collects the whole segments in order and stops at the first that does not count. An empty or
// torn journal therefore gives no segments and no mismatch, which means there is nothing to undo.
// On a mismatch the segments found before it stay in scan.
void ScanJournal(const JournalSource& journal, const FileIdentity& image, JournalScan& scan) {
  std::uint64_t position = 0;
  for (std::uint32_t number = 0;; ++number) {
    FoundSegment segment;
    SegmentRead read = ReadSegment(journal, position, number, segment);
    if (read == SegmentRead::kEarlierFormat) {
      // What it holds may be a step to undo: the user must look, not we
      // discard it.
      scan.mismatch = Mismatch::kOtherFormat;
      return;
    }
    if (read != SegmentRead::kWhole) break;
    const SegmentHeader& header = segment.header;
    // A whole segment was written for one file; is this that file?
    if (header.device != image.device || header.inode != image.inode) {
      scan.mismatch = Mismatch::kOtherFile;
      return;
    }
    // Every segment of a step names the size the file had before it.
    if (!scan.segments.empty() && header.fileSize != scan.journaledSize) {
      scan.mismatch = Mismatch::kOtherSize;
      return;
    }
    scan.journaledSize = header.fileSize;
    scan.grows = scan.grows || (header.flags & kGrows) != 0;
    // Originals were read from the file as it was.
    int rc = ForEachRecord(journal, segment, [&](const RecordHead& record, const std::uint8_t*) {
      // Compared by subtraction, so a huge offset cannot overflow a sum. With a file of 1000
      // bytes, offset 600 and length 500, only 400 bytes are left, and the record is refused.
      bool inside = record.kind != static_cast<std::uint32_t>(RecordKind::kOriginals) ||
                    (record.offset <= header.fileSize && record.length <= header.fileSize - record.offset);
      return inside ? 0 : static_cast<int>(dos_error::kMediaError);
    });
    // A record that cannot be read ends here too, with the same mismatch as one outside the file.
    if (rc != 0) {
      scan.mismatch = Mismatch::kBeyondTheEnd;
      return;
    }
    scan.segments.push_back(segment);
    // Segments lie end to end, so the next header is sought right after this one's last record.
    position = segment.end;
  }
  // A file the step grew may be longer now, never shorter.
  if (!scan.segments.empty() && scan.journaledSize != image.size &&
      !(scan.grows && image.size > scan.journaledSize))
    scan.mismatch = Mismatch::kOtherSize;
}

// Both checks, of the journal and of the image's present bytes, come before the first write, so a
// refusal leaves the image as it was. scan.mismatch tells the caller whether it was a refusal, and
// why holds a phrase for each failure.
int RollBack(int journal, int image, JournalScan& scan, std::string& why) {
  FileSource source(journal);
  ScanJournal(source, IdentityOf(image), scan);
  if (scan.mismatch != Mismatch::kNone) {
    why = "the journal cannot be read";
    return dos_error::kMediaError;
  }
  if (int rc = CountChangedSectors(source, image, scan); rc != 0 || scan.mismatch != Mismatch::kNone) {
    why = "the image cannot be read";
    return rc ? rc : dos_error::kMediaError;
  }
  // Newest segment first, so a sector journaled twice ends with its oldest bytes. If segment 0
  // holds A and segment 1 holds B, the image gets B and then A, its state before the step.
  for (auto segment = scan.segments.rbegin(); segment != scan.segments.rend(); ++segment) {
    if (int rc = ApplySegment(source, image, *segment)) {
      why = "the image cannot be written";
      return rc;
    }
  }
  // Only a step marked as growing may shorten the file, and only down to the size its segments
  // name.
  if (scan.grows && FileSize(image) > scan.journaledSize &&
      ftruncate(image, static_cast<off_t>(scan.journaledSize)) != 0) {
    why = "the image cannot be cut back to its size";
    return DosErrorFromImageErrno(errno);
  }
  // The restored bytes must be on the disk before the journal is emptied. Otherwise a power cut
  // could leave the image half restored with nothing left to finish from.
  if (!scan.segments.empty()) {
    if (int rc = SyncData(image)) {
      why = "the image cannot be synced";
      return rc;
    }
  }
  if (EmptyJournal(journal) != 0) {
    why = "the journal cannot be emptied";
    return DosErrorFromImageErrno(errno);
  }
  return 0;
}

// Unlike RollBack, this goes on when other bytes are found: it restores only sectors that still
// hold what the step wrote, and adds one to leftToOthers for each it leaves alone. The count is
// added to, not reset, so the caller sets its start.
int RollBackOurs(int journal, int image, std::uint64_t ourSize, std::uint64_t& leftToOthers) {
  FileSource source(journal);
  JournalScan scan;
  // The size is the other program's business now; only the file must be ours.
  ScanJournal(source, IdentityOf(image), scan);
  if (scan.mismatch == Mismatch::kOtherFile || scan.mismatch == Mismatch::kOtherFormat ||
      scan.mismatch == Mismatch::kBeyondTheEnd)
    return dos_error::kMediaError;
  int rc = ForEachJournaledSector(
      source, image, scan,
      [&](std::uint64_t at, const std::uint8_t* original, std::size_t size, Holds holds) {
        if (holds == Holds::kOtherBytes) ++leftToOthers;
        return holds == Holds::kStepBytes ? WriteImageBytes(image, at, original, size) : 0;
      });
  if (rc) return rc;
  // The file is cut back only while it still has the length given as ourSize. Any other length
  // means another program changed it, and cutting could destroy that program's data.
  if (scan.grows && FileSize(image) == ourSize && ourSize > scan.journaledSize &&
      ftruncate(image, static_cast<off_t>(scan.journaledSize)) != 0)
    return DosErrorFromImageErrno(errno);
  if (!scan.segments.empty()) {
    if (int sync = SyncData(image)) return sync;
  }
  // The journal is emptied even when sectors were left to others, so this rollback is not tried
  // again later.
  return EmptyJournal(journal);
}

// Only the first part depends on the mismatch. The ending is shared: it says nothing was rolled
// back and names the check to run before the journal is removed, so this fits a refusal made
// before any write.
std::string MismatchProblem(const JournalScan& scan, const std::string& image, const std::string& journal,
                            std::uint64_t imageSize, const std::string& check) {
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
  // With an empty check CheckAdvice puts general advice in the parentheses, so the sentence still
  // reads whole.
  return what + "; nothing was rolled back. Check the image (" + CheckAdvice(check) + "), then remove " +
         journal + " to use it";
}

}  // namespace kt::platform::journal
