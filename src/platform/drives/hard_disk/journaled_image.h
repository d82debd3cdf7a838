// A hard-disk image written crash-safely: each step's writes are buffered
// and committed through a rollback journal beside the image
// ("disk.img-journal"), so that after a crash at any point the image holds
// every write of a step or none of it. Another program's writes during the
// run are looked for before each write of ours and after each sync: the
// sectors the run has seen keep their digests (sector_digests.h), the file
// its size and times (watched_image.h). Once one is seen, nothing more is
// written, and the step is undone where it is still ours. The journal's
// bytes are journal_format.h's, its reading back journal_scan.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/block/block_device.h"
#include "platform/drives/hard_disk/sector_digests.h"
#include "platform/drives/hard_disk/watched_image.h"

namespace kt::platform {

// Points a test may stop the device at, as a crash would.
enum class JournalEvent {
  kHostIo,          // before each write, truncation or sync of the image or the journal
  kFreshDurable,    // a commit's fresh data is on the disk
  kJournalDurable,  // the originals of the step are in the journal, synced
  kInPlaceDurable,  // the step's bytes are in place, synced
  kStepDone,        // the journal is invalidated: the step is committed
};
// Nonzero: the device stops dead there (no further I/O, not even when it
// is destroyed) and the operation returns that code.
using JournalHook = std::function<int(JournalEvent)>;

struct JournalOptions {
  // A step's buffered bytes beyond this are journaled and written in place
  // early; the step still commits or vanishes whole.
  std::size_t maxBufferedBytes = std::size_t{8} << 20;
  JournalHook hook;
};

class JournaledImage : public BlockDevice {
 public:
  // fd: the image, open read-write, not owned; the device is the bytes
  // [offset, offset + length) of it. Recover must have run first. A device
  // of the whole file grows where a write reaches past its end; a step
  // undone cuts the file back to its length before the step.
  JournaledImage(int fd, std::string journalPath, std::uint64_t offset, std::uint64_t length,
                 JournalOptions options = {});
  // A step not committed is undone; the empty journal is removed.
  ~JournaledImage() override;
  JournaledImage(const JournaledImage&) = delete;
  JournaledImage& operator=(const JournaledImage&) = delete;

  // Undoes the step a crash interrupted, if a valid journal says so, and
  // removes the journal. 0, or a DOS code with a message for the user. A
  // journal of another file, or of sectors that another program has
  // written since, is kept and nothing is undone; its message names check,
  // the commands that check the image, when given.
  static int Recover(int fd, const std::string& journalPath, std::string& problem,
                     const std::string& imageName = "", const std::string& check = "");

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override;
  // The end of a run: the image synced and the journal removed.
  int Flush();

  // "" while no other program is seen to have written the file, else what
  // to tell the user (path names the image in it, check says how to check
  // its file systems).
  std::string Intrusion(const std::string& path, const std::string& check) const;
  // Sectors whose digests are kept.
  std::size_t KnownSectors() const { return digests_.Known(); }

 private:
  using Sector = std::vector<std::uint8_t>;

  int Io();
  int Stop(JournalEvent event);
  // Another program has written the file: what was seen.
  int Foreign(std::string what);
  int CheckFile();
  // Bytes read from the file at device offset: each whole sector must hold
  // what the run last saw there (learn: or becomes known).
  int CheckRead(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, bool learn);
  int WriteImage(std::uint64_t offset, const void* data, std::size_t size);
  int SyncImage();
  int Grow(std::uint64_t offset, std::size_t size);
  int Spill();
  int WriteSegment();
  int WritePendingInPlace();
  int FailStep(int code);
  int Invalidate();
  void DropStep();

  int fd_;
  std::string journalPath_;
  std::uint64_t offset_;
  std::uint64_t length_;
  // The image file the journal is written for.
  std::uint64_t fileDevice_ = 0;
  std::uint64_t fileInode_ = 0;
  std::uint64_t fileSize_ = 0;  // as the step found it
  std::uint64_t onDisk_ = 0;    // the device's bytes the file holds: beyond them, zeros
  bool growable_ = false;
  JournalOptions options_;

  int journalFd_ = -1;
  std::map<std::uint64_t, Sector> pending_;  // device sector -> new bytes
  std::set<std::uint64_t> journaled_;        // sectors whose originals this step's journal holds
  std::uint32_t segments_ = 0;               // journal segments of this step
  std::uint64_t journalEnd_ = 0;
  bool freshWritten_ = false;
  bool grows_ = false;            // this step writes past the file's end
  bool growthJournaled_ = false;  // and a segment of it says so
  bool inPlace_ = false;          // some of this step's bytes are in place
  int dead_ = 0;                  // a test's crash, or a step that could not be undone
  SectorDigests digests_;         // by device sector
  FileWatch watch_;
  std::string foreign_;  // how another program's write was seen; nothing is written after
  std::string writers_;  // who had the file open then
  int registered_ = -1;  // its place among the journals a signal may remove
};

// Removes the journals of open images that hold no step, and undoes a step
// that has only made its file longer (nothing of it in place) by cutting
// the file back; safe in a signal handler (a step going in place holds the
// ending signals until it is done).
void RemoveIdleJournals();

}  // namespace kt::platform
