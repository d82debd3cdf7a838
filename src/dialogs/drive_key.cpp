// The drive-key loop and drive designators.
#include "dialogs/drive_key.h"

#include "core/screen_text.h"

namespace kt::dialogs {

// Polls for a key the calling stage accepts, and turns its code into a drive name: 99 gives "C:".
void ReadDriveKey(core::Installer& in, AcceptedKeys accepted) {
  core::InstallState& s = in.state;
  s.driveKey = 0;
  // The test sees 0 before any key is read, so it must refuse 0.
  while (!accepted(s.driveKey)) {
    s.keyText = core::PollKey(in);
    if (!s.keyText.empty()) s.driveKey = core::KeyCode(s.keyText);
  }
}

std::string DriveDesignator(std::int16_t key) {
  char letter = static_cast<char>(key);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return std::string(1, letter) + ":";
}

}  // namespace kt::dialogs
