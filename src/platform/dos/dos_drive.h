// One drive of the PC as the file services see it: a letter and the
// volume of the media in it, whatever kind of media that is.
#pragma once

#include "platform/dos.h"
#include "platform/drives/volume.h"

namespace kt::platform {

class DosDrive {
 public:
  virtual ~DosDrive() = default;

  virtual char Letter() const = 0;
  // 0, or 71 when there is no media to read (a floppy drive's door is open).
  virtual int Ready() const = 0;
  // True when nothing on the media may change (floppies, the built-in drive).
  virtual bool ReadOnly() const = 0;
  // What a write to the drive's read-only media gets: a floppy's
  // write-protect tab by default.
  virtual int ReadOnlyRefusal() const { return dos_error::kWriteProtected; }
  // The media in the drive; nullptr while not Ready().
  virtual Volume* Media() const = 0;
};

}  // namespace kt::platform
