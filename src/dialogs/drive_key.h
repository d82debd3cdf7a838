// The drive-key loop of both drive screens, and drive designators.
#pragma once

#include <cstdint>
#include <string>

#include "core/installer.h"

namespace kt::dialogs {

using AcceptedKeys = bool (*)(std::int16_t key);

// Sets driveKey to 0, then polls until it holds an accepted code; every other
// key is ignored without an echo.
void ReadDriveKey(core::Installer& in, AcceptedKeys accepted);

// The letter of the key in upper case (only a to z change) and ":".
std::string DriveDesignator(std::int16_t key);

}  // namespace kt::dialogs
