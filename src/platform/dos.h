// DOS's file and command services as the installer uses them. Each returns
// 0 or the DOS error code of its failure; output goes to the console at its
// cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt::platform {

namespace dos_error {
inline constexpr int kOutOfMemory = 7;
inline constexpr int kMakeDirectoryFailed = 5;  // also: bad argument, no COMSPEC
inline constexpr int kDeviceError = 57;
inline constexpr int kWriteProtected = 70;
inline constexpr int kDriveNotReady = 71;  // door open or no disk
inline constexpr int kMediaError = 72;
inline constexpr int kAccessDenied = 75;
inline constexpr int kPathNotFound = 76;  // also: change directory failed
inline constexpr int kNoMatch = 53;       // no file matches, file not found
}  // namespace dos_error

// Not among the installer's codes: the interpreter's own, for a full disk.
inline constexpr int kDiskFull = 39;
// The most free space DOS tells a program a drive has, whatever its size.
inline constexpr std::uint64_t kMostFreeBytes = 2147450880;

namespace dos_attribute {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
}  // namespace dos_attribute

// What a run of the command interpreter came to.
struct CommandResult {
  int error = 0;     // 0: the interpreter ran; else why it could not start
  int exitCode = 0;  // the interpreter's own result: 0 the command did its work
  // False when the line named no command or program the interpreter found
  // ("Bad command or file name"); exitCode is then nonzero as well.
  bool commandFound = true;
};

class Dos {
 public:
  virtual ~Dos() = default;

  virtual int MakeDirectory(std::string_view path) = 0;
  virtual int ChangeDirectory(std::string_view path) = 0;
  virtual int DeleteMatching(std::string_view pattern) = 0;
  // 0 when path names a file, hidden or not (a directory is no file); 53 when
  // nothing has its name, 76 when its directory is not there, or the code
  // that kept it from being looked at.
  virtual int FindFile(std::string_view path) = 0;
  // Lists the matches at the console's cursor, then the drive's free bytes.
  virtual int ListingProbe(std::string_view pattern) = 0;
  // COMSPEC /C line; output from the cursor, which is put back afterwards.
  virtual CommandResult RunCommand(std::string_view line) = 0;
};

}  // namespace kt::platform
