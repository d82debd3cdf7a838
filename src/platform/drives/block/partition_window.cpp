// A partition as a window on its disk; see partition_window.h.
#include "platform/drives/block/partition_window.h"

#include "platform/dos.h"

namespace kt::platform {

int PartitionWindow::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (!Within(offset, size)) return dos_error::kMediaError;
  return disk_->Read(offset_ + offset, data, size);
}

int PartitionWindow::Write(std::uint64_t offset, const void* data, std::size_t size) {
  if (!Within(offset, size)) return dos_error::kMediaError;
  return disk_->Write(offset_ + offset, data, size);
}

int PartitionWindow::WriteFresh(std::uint64_t offset, const void* data, std::size_t size) {
  if (!Within(offset, size)) return dos_error::kMediaError;
  return disk_->WriteFresh(offset_ + offset, data, size);
}

}  // namespace kt::platform
