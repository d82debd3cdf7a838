// Reading a journal back against its image: which segments count, whether
// they may be applied to the file as it is now, and the rollback itself.
// A rollback goes ahead only where every journaled sector still holds its
// original or one of the step's digests: anything else was written by
// someone else since, and writing the originals over it would destroy that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives/hard_disk/journal_format.h"

namespace kt::platform::journal {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};
FileIdentity IdentityOf(int fd);

// A journal file's bytes, read through its descriptor.
class FileSource : public JournalSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::uint64_t Size() const override;
  int ReadAt(std::uint64_t offset, void* data, std::size_t size) const override;

 private:
  int fd_;
};

// Why a journal is not rolled back: the user must look at the image.
enum class Mismatch { kNone, kOtherFile, kOtherSize, kBeyondTheEnd, kChanged, kOtherFormat };

struct JournalScan {
  std::vector<FoundSegment> segments;
  Mismatch mismatch = Mismatch::kNone;
  std::uint64_t journaledSize = 0;  // the image's size the journal was written for
  bool grows = false;               // the step may have made the file longer
  std::uint64_t changedSectors = 0;
};

// The whole segments of a journal, in order, and whether they may be
// applied to this image file at all (mismatch says why not).
void ScanJournal(const JournalSource& journal, const FileIdentity& image, JournalScan& scan);

// Rolls the image back from an open journal and empties the journal; or,
// when the journal does not match the image as it is now, leaves both as
// they are (mismatch says why).
int RollBack(int journal, int image, JournalScan& scan, std::string& why);

// Another program has written the image during the step: only the sectors
// that still hold the step's bytes get their originals back, those it wrote
// are left to it, and the journal is emptied. A step that made the file
// longer is cut back only while the file is as long as the step made it
// (ourSize). The sectors left as the other program wrote them, or a DOS
// code.
int RollBackOurs(int journal, int image, std::uint64_t ourSize, std::uint64_t& leftToOthers);

// What the user is told of a journal that does not match its image; check:
// the commands that check the image's file systems, or "".
std::string MismatchProblem(const JournalScan& scan, const std::string& image, const std::string& journal,
                            std::uint64_t imageSize, const std::string& check);

}  // namespace kt::platform::journal
