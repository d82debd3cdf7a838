// Every variable of the installer: one record that every step reads and
// writes. Integers start at 0, texts empty; flags are "T", "F" or empty.
#pragma once

#include <cstdint>
#include <string>

namespace kt::core {

struct InstallState {
  // Keys and screen.
  std::int16_t fgColor = 0;
  std::int16_t bgColor = 0;
  std::int16_t answerKey = 0;
  std::int16_t driveKey = 0;
  std::int16_t choiceKey = 0;
  std::string keyText;
  std::string waitKeyText;
  std::int16_t inputRow = 0;
  std::string indentText;

  // Selections.
  std::string upgradeFlag;
  std::string sourceDrive;
  std::string targetDrive;
  std::string installDir;
  std::string dirLevel1;
  std::string dirLevel2;
  std::string dirLevel3;

  // Progress flags and counters.
  std::string foxprunFlag;
  std::string foxprortFlag;
  std::int16_t retryCount = 0;
  std::string fileFoundFlag;
  std::string driveReadyFlag;
  std::string diskNumber;
  std::string diskFileName;
  std::string manualsFlag;
  std::string pathTail;

  // Scratch of the counting loops.
  std::int16_t nameLength = 0;
  std::int16_t loopLimit = 0;
  std::int16_t loopIndex = 0;

  // Code of the failure that entered the running handler.
  std::int16_t errorCode = 0;
};

// A key code: the code of the first character of a key text (0 for a key
// without a character); the text must not be empty.
inline std::int16_t KeyCode(const std::string& keyText) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(keyText[0]));
}

}  // namespace kt::core
