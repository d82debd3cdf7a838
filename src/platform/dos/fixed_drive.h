// A fixed disk on a host folder.
#pragma once

#include <string>

#include "platform/dos/dos_drive.h"
#include "platform/dos/unique_fd.h"

namespace kt::platform {

class FixedDrive : public DosDrive {
 public:
  // Throws std::runtime_error when the folder cannot be opened.
  FixedDrive(char letter, const std::string& folder, bool readOnly = false);

  char Letter() const override { return letter_; }
  int Ready() const override { return 0; }
  bool ReadOnly() const override { return readOnly_; }
  int RootFd() const override { return root_.get(); }
  // The host's free space, but never more than DOS can count (2,147,450,880).
  std::uint64_t MediaFreeBytes() const override;
  std::string HostFolder() const override { return folder_; }

 private:
  char letter_;
  std::string folder_;
  UniqueFd root_;
  bool readOnly_;
};

}  // namespace kt::platform
