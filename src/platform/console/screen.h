// The PC's text screen as a plain value: 25 rows of 80 cells and a cursor.
// Front ends only read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kt::platform {

struct Cell {
  std::uint8_t code = ' ';        // code page 437
  std::uint8_t attribute = 0x07;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // Rows and columns count from 1.
  Cell& At(int row, int column) { return cells_[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int row, int column) const { return cells_[(row - 1) * kColumns + (column - 1)]; }

  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;

  // The screen file: rows 1-25 as glyphs, then 25 rows of attributes in hex,
  // then "cursor R C". Every line ends with '\n'.
  std::string ToScreenFile() const;

  bool operator==(const Screen&) const = default;

 private:
  std::array<Cell, kRows * kColumns> cells_{};
};

}  // namespace kt::platform
