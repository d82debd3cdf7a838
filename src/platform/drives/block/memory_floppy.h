// A floppy disk held whole in memory, read only: its sectors in order, and
// those the image could not give (missing, or read with a CRC error).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

class MemoryFloppy : public BlockDevice {
 public:
  // unreadable is empty (every sector good) or holds one flag a sector.
  MemoryFloppy(std::vector<std::uint8_t> bytes, std::uint32_t sectorBytes, std::vector<bool> unreadable = {});

  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return false; }
  // A range touching an unreadable sector is a media error, as the drive
  // reports a bad sector.
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override { return 0; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t sectorBytes_;
  std::vector<bool> unreadable_;
};

}  // namespace kt::platform
