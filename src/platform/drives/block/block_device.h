// The bytes of a disk image (or of one partition in it), as the FAT file
// system reads and writes them. Every result is 0 or a DOS error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt::platform {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  virtual std::uint64_t Size() const = 0;
  virtual bool Writable() const = 0;
  // Exactly size bytes at offset; a range beyond Size() or a short read is
  // a media error (72), never a read outside the device.
  virtual int Read(std::uint64_t offset, void* data, std::size_t size) = 0;
  // Bytes that committed structures may refer to (boot sector, FATs,
  // directories, clusters in use): part of the current step, undone
  // whole if the step never commits.
  virtual int Write(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // Bytes nothing committed refers to (clusters free until the step
  // commits): what they held need not be kept.
  virtual int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // Ends the current step: after a crash at any point, either all of its
  // writes are on the device or none of them are.
  virtual int Commit() = 0;

  // Passed down a stack of devices to the file at its bottom:
  // everything committed made durable on the host (the final sync of a
  // run); and at a run's end, "" while the name the user gave still leads
  // to the file written and no other program wrote it, else what happened.
  virtual int Sync() { return 0; }
  virtual std::string Whereabouts() { return {}; }
};

}  // namespace kt::platform
