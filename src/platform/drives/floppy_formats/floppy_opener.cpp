// Opening floppy images through the table of formats; see floppy_opener.h.
#include "platform/drives/floppy_formats/floppy_opener.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/block/image_file.h"
#include "platform/drives/floppy_formats/floppy_formats.h"
#include "platform/drives/host/image_io.h"
#include "platform/drives/host/image_lock.h"
#include "platform/drives/host/unique_fd.h"

namespace kt::platform {
namespace {

// As large as kFloppySignatureBytes, so a file that passes this limit can fill the whole head
// buffer. Raising the signature size alone would break that.
constexpr std::uint64_t kMinImageBytes = 512;

// Calls format.open, so rows that refuse, whose open is null, must be turned away first. The
// reader's phrase in problem is wrapped into a sentence: "disk1.img: a damaged ImageDisk image:
// its header has no end".
std::unique_ptr<BlockDevice> Decode(std::vector<std::uint8_t> bytes, const FloppyFormat& format,
                                    const std::string& name, std::string& problem) {
  auto device = format.open(std::move(bytes), problem);
  if (!device) problem = name + ": a damaged " + std::string(format.name) + " image: " + problem;
  return device;
}

std::string TooLarge(const std::string& name, const FloppyFormat& format) {
  return name + ": too large for a " + std::string(format.name) + " image of a floppy disk";
}

}  // namespace

std::unique_ptr<BlockDevice> OpenFloppyImage(const std::string& path, std::string& problem) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    problem = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  // Opening a directory for reading succeeds, so the kind of file is checked here; st_size is also
  // a usable length only for a regular file.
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
  const FloppyFormat& format = FloppyFormatOf(head);
  // Comes before the size test: refusing rows have a largestFile of 0, and any file would
  // otherwise be called too large instead of getting its own advice.
  if (format.Refused()) {
    problem = format.refuse(path);
    return nullptr;
  }
  if (format.Raw()) {
    // Polite only: an emulator holding the image is no reason to refuse
    // reading an install disk.
    LockImage(fd.get(), false);
    // Returns ahead of the size limit, as a raw image is read in place. Release passes the
    // descriptor on to the ImageFile, which needs it after this function ends.
    return std::make_unique<ImageFile>(fd.Release(), 0, size);
  }
  // Tested before the buffer is allocated: a 9 MB ImageDisk file exceeds the 8 MB limit and is
  // never read whole.
  if (size > format.largestFile) {
    problem = TooLarge(path, format);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (ReadImageBytes(fd.get(), 0, bytes.data(), bytes.size()) != 0) {
    problem = path + ": cannot be read";
    return nullptr;
  }
  return Decode(std::move(bytes), format, path, problem);
}

std::unique_ptr<BlockDevice> OpenFloppyImageBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                  std::string& problem) {
  if (bytes.size() < kMinImageBytes) {
    problem = name + ": too small to be a disk image";
    return nullptr;
  }
  const FloppyFormat& format = FloppyFormatOf(bytes);
  if (format.Refused()) {
    problem = format.refuse(name);
    return nullptr;
  }
  // Unlike a raw file on the host, raw bytes are held to their row's limit here too, and are
  // decoded through that row's open.
  if (bytes.size() > format.largestFile) {
    problem = TooLarge(name, format);
    return nullptr;
  }
  return Decode(std::move(bytes), format, name, problem);
}

}  // namespace kt::platform
