// Reading and writing an image file on the host: whole transfers at an
// offset, and the DOS code of what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::platform {

// The DOS code of a host error (errno) met while using an image: the one
// place where image I/O errors are translated.
int DosErrorFromImageErrno(int hostError);

// Exactly size bytes at offset, retrying short transfers and EINTR. 0, 72
// at the end of the file, or the DOS code of the host error.
int ReadImageBytes(int fd, std::uint64_t offset, void* data, std::size_t size);
int WriteImageBytes(int fd, std::uint64_t offset, const void* data, std::size_t size);

}  // namespace kt::platform
