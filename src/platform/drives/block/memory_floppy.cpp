// A read-only floppy in memory; see memory_floppy.h.
#include "platform/drives/block/memory_floppy.h"

#include <cstring>
#include <utility>

#include "platform/dos.h"

namespace kt::platform {

// Serves reads by copying from bytes_, after checking the range against the disk's size and then
// against the flags of the sectors it touches. Writes are refused as write-protected.
MemoryFloppy::MemoryFloppy(std::vector<std::uint8_t> bytes, std::uint32_t sectorBytes,
                           std::vector<bool> unreadable)
    : bytes_(std::move(bytes)), sectorBytes_(sectorBytes), unreadable_(std::move(unreadable)) {}

int MemoryFloppy::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return dos_error::kMediaError;
  // Must precede the sector arithmetic, where offset + size - 1 would wrap for an empty read at 0.
  if (size == 0) return 0;
  if (!unreadable_.empty()) {
    // With 512-byte sectors, 24 bytes at 500 touch sectors 0 and 1. A sector with no flag counts
    // as unreadable.
    std::uint64_t last = (offset + size - 1) / sectorBytes_;
    for (std::uint64_t sector = offset / sectorBytes_; sector <= last; ++sector)
      if (sector >= unreadable_.size() || unreadable_[sector]) return dos_error::kMediaError;
  }
  std::memcpy(data, bytes_.data() + offset, size);
  return 0;
}

int MemoryFloppy::Write(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

int MemoryFloppy::WriteFresh(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

}  // namespace kt::platform
