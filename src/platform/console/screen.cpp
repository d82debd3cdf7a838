// The screen file: the screen as text, for snapshots and golden tests.
#include "platform/console/screen.h"

#include "platform/cp437.h"

namespace kt::platform {

std::string Screen::ToScreenFile() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kRows * (kColumns * 3 + 1) + kRows * (kColumns * 2 + 1) + 16);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      std::uint8_t code = At(row, column).code;
      AppendUtf8(out, code == 0 ? U' ' : Cp437ToUnicode(code));
    }
    out.push_back('\n');
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      std::uint8_t attribute = At(row, column).attribute;
      out.push_back(kHex[attribute >> 4]);
      out.push_back(kHex[attribute & 0x0F]);
    }
    out.push_back('\n');
  }
  out += "cursor " + std::to_string(cursorRow) + " " + std::to_string(cursorColumn) + "\n";
  return out;
}

}  // namespace kt::platform
