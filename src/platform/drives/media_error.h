// A medium that cannot be used, said for the user ("disk1.img: ..."):
// what every opener of media throws.
#pragma once

#include <stdexcept>

namespace kt::platform {

class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A FAT floppy image shorter than its geometry, missing clusters in use:
// a disk of a set that cannot be used, never a file to pass over.
class CutShortImage : public MediaError {
 public:
  using MediaError::MediaError;
};

}  // namespace kt::platform
