// A host folder that holds nothing but floppy images is a set, as a ZIP of
// them is: its images are the disks, in natural order.
#pragma once

#include <string>
#include <vector>

namespace kt::platform {

// The images of folder in natural order ("folder/disk2.img"), when every
// entry but hidden ones is a regular file named as a floppy image; empty
// when the folder is a disk of files itself (or cannot be listed).
std::vector<std::string> FloppyImagesOfFolder(const std::string& folder);

}  // namespace kt::platform
