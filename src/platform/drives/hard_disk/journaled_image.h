// A hard-disk image written crash-safely: each step's writes are buffered
// and committed through a rollback journal beside the image
// ("disk.img-journal"), so that after a crash at any point the image holds
// every write of a step or none of it.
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
  // written since, is kept and nothing is undone.
  static int Recover(int fd, const std::string& journalPath, std::string& problem,
                     const std::string& imageName = "");

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override;
  // The end of a run: the image synced and the journal removed.
  int Flush();

 private:
  using Sector = std::vector<std::uint8_t>;

  int Io();
  int Stop(JournalEvent event);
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
  int registered_ = -1;           // its place among the journals a signal may remove
};

// Removes the journals of open images that hold no step, and undoes a step
// that has only made its file longer (nothing of it in place) by cutting
// the file back; safe in a signal handler (a step going in place holds the
// ending signals until it is done).
void RemoveIdleJournals();

}  // namespace kt::platform
