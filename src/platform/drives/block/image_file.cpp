// Read-only image devices and the host I/O they share; see image_file.h.
#include "platform/drives/block/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/drives/block/memory_floppy.h"
#include "platform/drives/floppy_formats/floppy_image_format.h"
#include "platform/drives/floppy_formats/image_disk.h"
#include "platform/drives/floppy_formats/libdsk_floppy.h"
#include "platform/drives/floppy_formats/teledisk_expansion.h"
#include "platform/drives/host/image_lock.h"
#include "platform/drives/host/unique_fd.h"
#include "platform/drives/volume.h"

namespace kt::platform {

int DosErrorFromImageErrno(int hostError) {
  switch (hostError) {
    case 0: return 0;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return dos_error::kWriteProtected;
    case ENOMEM: return dos_error::kOutOfMemory;
    default: return dos_error::kMediaError;
  }
}

int ReadImageBytes(int fd, std::uint64_t offset, void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromImageErrno(errno);
    }
    if (got == 0) return dos_error::kMediaError;  // the file ends early
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

int WriteImageBytes(int fd, std::uint64_t offset, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t put = pwrite(fd, in, size, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromImageErrno(errno);
    }
    if (put == 0) return dos_error::kMediaError;
    in += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

ImageFile::ImageFile(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), length_(length) {}

ImageFile::~ImageFile() {
  if (fd_ >= 0) close(fd_);
}

int ImageFile::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset > length_ || size > length_ - offset) return dos_error::kMediaError;
  return ReadImageBytes(fd_, offset_ + offset, data, size);
}

int ImageFile::Write(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

int ImageFile::WriteFresh(std::uint64_t, const void*, std::size_t) { return dos_error::kWriteProtected; }

namespace {

// A preserving format's file is read whole: the largest of them, a DSK
// of a 2.88 M disk, is some 3 MB.
constexpr std::uint64_t kMaxEncodedImageBytes = 8u << 20;
constexpr std::uint64_t kMinImageBytes = 512;

std::unique_ptr<BlockDevice> Decode(const std::vector<std::uint8_t>& bytes, const FloppyImageFormat& format,
                                    const std::string& name, std::string& problem) {
  std::unique_ptr<BlockDevice> device;
  if (format.reader == FloppyImageReader::kImageDisk) {
    device = ReadImageDisk(bytes, problem);
  } else if (IsAdvancedTeledisk(bytes)) {
    std::vector<std::uint8_t> plain;
    if (ExpandAdvancedTeledisk(bytes, kMaxEncodedImageBytes, plain, problem))
      device = DecodeLibDskFloppy(plain, format.libDskDriver, problem);
  } else {
    device = DecodeLibDskFloppy(bytes, format.libDskDriver, problem);
  }
  if (!device) problem = name + ": a damaged " + format.name + " image: " + problem;
  return device;
}
}  // namespace

std::unique_ptr<BlockDevice> OpenFloppyImage(const std::string& path, std::string& problem) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    problem = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = path + ": not a disk image file";
    return nullptr;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size < kMinImageBytes) {
    problem = path + ": too small to be a disk image";
    return nullptr;
  }
  std::uint8_t head[kFloppySignatureBytes] = {};
  if (ReadImageBytes(fd.get(), 0, head, sizeof head) != 0) {
    problem = path + ": cannot be read";
    return nullptr;
  }
  if (const FloppyImageFormat* format = RecognizeFloppyImageFormat(head, sizeof head)) {
    if (size > kMaxEncodedImageBytes) {
      problem = path + ": too large for a " + format->name + " image of a floppy disk";
      return nullptr;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (ReadImageBytes(fd.get(), 0, bytes.data(), bytes.size()) != 0) {
      problem = path + ": cannot be read";
      return nullptr;
    }
    return Decode(bytes, *format, path, problem);
  }
  // Polite only: an emulator holding the image is no reason to refuse
  // reading an install disk.
  LockImage(fd.get(), false);
  return std::make_unique<ImageFile>(fd.Release(), 0, size);
}

std::unique_ptr<BlockDevice> OpenFloppyImageBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                  std::string& problem) {
  if (bytes.size() < kMinImageBytes) {
    problem = name + ": too small to be a disk image";
    return nullptr;
  }
  if (const FloppyImageFormat* format = RecognizeFloppyImageFormat(bytes.data(), bytes.size()))
    return Decode(bytes, *format, name, problem);
  return std::make_unique<MemoryFloppy>(std::move(bytes), 512);
}

}  // namespace kt::platform
