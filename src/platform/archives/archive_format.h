// One archive opened for reading, whatever its format: members one after
// another, each member's data decoded and checked against its stored CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/archives/archive_source.h"

namespace kt::platform {

enum class ReadStatus {
  kOk,
  kEnd,          // Next: there is no member after the last one
  kDamaged,      // bad headers, bad compressed data, a CRC mismatch, a read failure
  kUnsupported,  // ReadData: the member's method is not one we decode
};

struct MemberInfo {
  std::string storedName;  // as stored, raw bytes; '/' or '\' between components
  bool isDirectory = false;
  bool isLink = false;     // a symbolic or hard link
  bool isSpecial = false;  // a device, a FIFO: anything but a file or directory
  bool encrypted = false;
  std::uint64_t size = 0;  // original size
  bool sizeKnown = true;
  // DOS local date and time as packed in a directory entry; 0 and 0 when the
  // archive stores none.
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint8_t attributes = 0;  // DOS read-only, hidden, system bits stored
  std::string method;           // as the format names it: "6", "-lh1-", "4"
};

class ArchiveFormatReader {
 public:
  virtual ~ArchiveFormatReader() = default;
  // The next member's header. kEnd after the last; kDamaged when the
  // headers cannot be read further.
  virtual ReadStatus Next(MemberInfo& info) = 0;
  // Up to size bytes of the current member's original data; got 0 with kOk
  // at its end, once its CRC has matched. kUnsupported before any byte when
  // its method is not decoded here (the next Next skips it); kDamaged on bad
  // data or a CRC mismatch (the caller drops what it wrote).
  virtual ReadStatus ReadData(void* data, std::size_t size, std::size_t& got) = 0;
  // True when the archive's end was missing or damaged although the members
  // before it could be read (a truncated ZIP read front to back).
  virtual bool EndIsMissing() const { return false; }
};

}  // namespace kt::platform
