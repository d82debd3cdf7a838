// Steps 2 to 8 of the two disk stages, which differ only in the disk, its
// archive and the prompt's row.
#pragma once

#include <string>

#include "core/installer.h"

namespace kt::core {

struct DiskToAskFor {
  int label;                 // the stage's label number, for the fatal stop
  int promptRow;             // 14 for disk 2, 17 for disk 3
  std::string diskNumber;    // "2" or "3"
  std::string diskFileName;  // "KESTALY2.EXE" or "KESTALY3.EXE"
};

// The disk-swap prompt in reverse video, a key, the probe with Handler 1250
// armed, and Routine 1260. True when the probe found the disk's archive.
bool AskForDisk(Installer& in, const DiskToAskFor& disk);

}  // namespace kt::core
