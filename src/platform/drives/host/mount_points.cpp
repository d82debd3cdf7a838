// Files mounted over a name; see mount_points.h.
#include "platform/drives/host/mount_points.h"

#include <fstream>
#include <sstream>

namespace kt::platform {

namespace {

// mountinfo writes a space, a tab, a newline and a backslash as \040,
// \011, \012 and \134.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t k = 0; k < field.size(); ++k) {
    if (field[k] == '\\' && k + 3 < field.size()) {
      int value = 0;
      bool octal = true;
      for (std::size_t d = 1; d <= 3; ++d) {
        char c = field[k + d];
        octal = octal && c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(value);
        k += 3;
        continue;
      }
    }
    out += field[k];
  }
  return out;
}

}  // namespace

bool IsMountedFile(const std::string& realPath, const struct stat& file) {
  std::string folder = realPath.substr(0, realPath.rfind('/'));
  struct stat parent {};
  if (stat(folder.empty() ? "/" : folder.c_str(), &parent) == 0 && parent.st_dev != file.st_dev) return true;
  // A bind mount from the same file system keeps the device.
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parentId, device, root, point;
    if (fields >> id >> parentId >> device >> root >> point && Unescaped(point) == realPath) return true;
  }
  return false;
}

}  // namespace kt::platform
