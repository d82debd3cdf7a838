// A folder of floppy images as a set; see image_folder.h.
#include "platform/drives/containers/image_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/drives/containers/natural_order.h"
#include "platform/drives/floppy_formats/floppy_formats.h"

namespace kt::platform {

// Gathers the bare names of a folder's entries until one of them rules the folder out, then sorts
// them and puts the folder's path before each. An empty result also stands for a folder without
// any images.
std::vector<std::string> FloppyImagesOfFolder(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return {};
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  std::vector<std::string> names;
  bool onlyImages = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // Hidden files (".DS_Store", a viewer's thumbnails) are no disk's.
    if (name.starts_with('.')) continue;
    struct stat status {};
    // The name is tested first, so a foreign name costs no stat. As stat follows symbolic links, a
    // link to a regular file counts as an image.
    if (!NamedLikeFloppyImage(name) || stat((prefix + name).c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      onlyImages = false;
      break;
    }
    names.push_back(name);
  }
  closedir(listing);
  if (!onlyImages) return {};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
  for (auto& name : names) name = prefix + name;
  return names;
}

}  // namespace kt::platform
