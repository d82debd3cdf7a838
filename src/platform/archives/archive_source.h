// The bytes of an archive file, read at any offset: a file on a host
// folder or on a disk image alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::platform {

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to size bytes at offset; got is short only at the end of the file.
  // 0, or the DOS code of a read failure.
  virtual int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) const = 0;
};

}  // namespace kt::platform
