// A fixed disk on a host folder.
#include "platform/dos/fixed_drive.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/dos/host_folder.h"

namespace kt::platform {
namespace {

constexpr std::uint64_t kMostDosCounts = 2147450880;

}  // namespace

FixedDrive::FixedDrive(char letter, const std::string& folder, bool readOnly)
    : letter_(letter), folder_(folder), readOnly_(readOnly) {
  if (int error = OpenHostFolder(folder, root_))
    throw std::runtime_error("cannot open folder " + folder + ": " + std::strerror(error));
}

std::uint64_t FixedDrive::MediaFreeBytes() const {
  std::uint64_t bytes = 0;
  if (HostFreeBytes(root_.get(), bytes) != 0) return 0;
  return std::min(bytes, kMostDosCounts);
}

}  // namespace kt::platform
