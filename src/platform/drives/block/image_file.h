// Disk images on the host, read only: a byte range of an image file as a
// block device, the host I/O helpers the image devices share, and floppy
// images opened for the drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// The DOS code of a host error (errno) met while using an image: the one
// place where image I/O errors are translated.
int DosErrorFromImageErrno(int hostError);

// Exactly size bytes at offset, retrying short transfers and EINTR. 0, 72
// at the end of the file, or the DOS code of the host error.
int ReadImageBytes(int fd, std::uint64_t offset, void* data, std::size_t size);
int WriteImageBytes(int fd, std::uint64_t offset, const void* data, std::size_t size);

// A range of an image file that is never written. Owns fd (opened
// O_RDONLY|O_CLOEXEC) and closes it.
class ImageFile : public BlockDevice {
 public:
  ImageFile(int fd, std::uint64_t offset, std::uint64_t length);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return false; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override { return 0; }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

// A floppy image, read only, of any format, told by its content whatever
// its name: a raw image is the whole file under a shared lock when one can
// be had; an image of another format (ImageDisk, Teledisk, CopyQM, ...) is
// decoded into memory. Null with a message for the user ("disk1.img: ...")
// when the file cannot be used.
std::unique_ptr<BlockDevice> OpenFloppyImage(const std::string& path, std::string& problem);

// The same for an image already in memory (a member of a container), named
// name in messages. Nothing is written to the host's disks.
std::unique_ptr<BlockDevice> OpenFloppyImageBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                  std::string& problem);

}  // namespace kt::platform
