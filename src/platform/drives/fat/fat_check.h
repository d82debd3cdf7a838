// The structures of a FAT file system checked as fsck.fat checks them,
// before anything is written into it: a write into a damaged file system
// hands out clusters that are in use, or frees another file's data.
#pragma once

#include <string>
#include <vector>

#include "platform/drives/fat/fat_file_system.h"

namespace kt::platform {

// What is wrong, one finding a line ("\KT\KT.BAT shares clusters with
// \USERDATA.DBF"); empty when every directory's chain is whole, no two
// chains cross, no chain loops or leaves the data area, no cluster in use
// is marked free, no file's size runs beyond its chain and the FAT copies
// agree. fs must be loaded. 0, or 72 when the device cannot be read.
int CheckFatFileSystem(FatFileSystem& fs, std::vector<std::string>& findings);

// One sentence for the user: the image, up to a few findings, and repair,
// the commands that repair this file system as they stand.
std::string DamageProblem(const std::string& image, const std::vector<std::string>& findings,
                          const std::string& repair);

}  // namespace kt::platform
