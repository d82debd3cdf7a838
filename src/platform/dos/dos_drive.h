// One drive of the PC as the file services see it; one kind a file.
#pragma once

#include <cstdint>
#include <string>

namespace kt::platform {

class DosDrive {
 public:
  virtual ~DosDrive() = default;

  virtual char Letter() const = 0;
  // 0, or 71 when there is no media to read (a floppy drive's door is open).
  virtual int Ready() const = 0;
  // True when nothing on the media may change (floppies, the built-in drive).
  virtual bool ReadOnly() const = 0;
  // The host folder of the media in the drive; valid only while Ready().
  virtual int RootFd() const = 0;
  // What the media itself has free, before any figure given for the run.
  virtual std::uint64_t MediaFreeBytes() const = 0;
  // The host folder of the media in the drive, as it was given.
  virtual std::string HostFolder() const = 0;
};

}  // namespace kt::platform
