// Tests of answer and drive key codes shared by the dialogs.
#pragma once

#include <cstdint>
#include <string>

namespace kt::dialogs {

inline bool IsNo(std::int16_t key) { return key == 78 || key == 110; }
inline bool IsYes(std::int16_t key) { return key == 89 || key == 121; }

// The echo of an answer: the character whose code is the key (Enter gives a
// carriage return, which the console takes as a line end).
inline std::string AnswerEcho(std::int16_t key) { return std::string(1, static_cast<char>(key)); }

}  // namespace kt::dialogs
