// PcConsole's output: cursor, colours, printing with wrap and scroll.
#include "platform/console/pc_console.h"

#include <chrono>

#include "platform/run_end.h"

namespace kt::platform {
namespace {

constexpr int kFailed = 5;
constexpr int kLastScrollingRow = 24;

}  // namespace

std::string MakeBlanks(int count) { return std::string(count > 0 ? count : 0, ' '); }

PcConsole::PcConsole(FrontEnd& frontEnd) : frontEnd_(frontEnd) { screen_.cursorVisible = false; }

// The emulated display is always in 80-column text mode already.
void PcConsole::SetTextMode() {}

int PcConsole::PlaceCursor(int row, int column) {
  if (row < 1 || row > Screen::kRows || column < 1 || column > Screen::kColumns) return kFailed;
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
  return 0;
}

std::uint8_t PcConsole::Attribute(int foreground, int background) {
  int blink = foreground >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | (background & 0x07) << 4 | (foreground & 0x0F));
}

int PcConsole::SetColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) return kFailed;
  attribute_ = Attribute(foreground, background);
  return 0;
}

void PcConsole::ClearScreen() {
  for (int row = 1; row <= Screen::kRows; ++row) BlankRow(row);
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
}

void PcConsole::PrintText(std::string_view text) {
  if (inputLost_) throw InputLost{};
  if (breakPending_) {
    breakPending_ = false;
    typedAhead_.clear();
    frontEnd_.DiscardPendingKeys();
    throw RunEnded{RunEnd::CtrlBreak};
  }
  if (screen_.cursorColumn + static_cast<int>(text.size()) - 1 > Screen::kColumns) EndLine();
  for (char c : text) PutControlOrCharacter(static_cast<unsigned char>(c), false);
}

void PcConsole::WriteTty(std::string_view text) {
  for (char c : text) PutControlOrCharacter(static_cast<unsigned char>(c), true);
  // DOS's long work (copies, expansions) waits for no key: show its output
  // now and then, or its screens would never be seen.
  if (std::chrono::steady_clock::now() - lastPresentTime_ >= kTtyPresentInterval) Present();
}

void PcConsole::EndLine() {
  screen_.cursorColumn = 1;
  if (screen_.cursorRow == Screen::kRows) {
    screen_.cursorRow = kLastScrollingRow;
    ScrollUp();
  } else if (screen_.cursorRow == kLastScrollingRow) {
    ScrollUp();
  } else {
    ++screen_.cursorRow;
  }
}

void PcConsole::PrintBlanks(int count) {
  int n = (count % Screen::kColumns + Screen::kColumns) % Screen::kColumns;
  for (int k = 0; k < n; ++k) PutCharacter(' ');
}

void PcConsole::ShowDosPrompt(std::string_view line) {
  attribute_ = 0x07;
  ClearScreen();
  WriteTty(line);
  EndLine();
}

void PcConsole::PutCharacter(unsigned char code) {
  screen_.At(screen_.cursorRow, screen_.cursorColumn) = Cell{code, attribute_};
  if (screen_.cursorColumn == Screen::kColumns) {
    EndLine();
  } else {
    ++screen_.cursorColumn;
  }
}

void PcConsole::PutControlOrCharacter(unsigned char code, bool teletype) {
  switch (code) {
    case 7: return;  // the bell shows nothing
    case 8:
      if (!teletype) break;
      MoveCursor(0, -1);
      return;
    case 9: Tab(); return;
    case 10: EndLine(); return;
    case 11:
      screen_.cursorRow = 1;
      screen_.cursorColumn = 1;
      return;
    case 12: ClearScreen(); return;
    case 13:
      if (teletype) {
        screen_.cursorColumn = 1;
      } else {
        EndLine();
      }
      return;
    case 28: MoveCursor(0, 1); return;
    case 29: MoveCursor(0, -1); return;
    case 30: MoveCursor(-1, 0); return;
    case 31: MoveCursor(1, 0); return;
    default: break;
  }
  PutCharacter(code);
}

// Blanks up to the next column after a multiple of 8, as DOS expands a tab.
void PcConsole::Tab() {
  do {
    PutCharacter(' ');
  } while ((screen_.cursorColumn - 1) % 8 != 0);
}

// Cursor-moving controls stop at the edges of the screen.
void PcConsole::MoveCursor(int rowStep, int columnStep) {
  int row = screen_.cursorRow + rowStep;
  int column = screen_.cursorColumn + columnStep;
  if (row >= 1 && row <= Screen::kRows) screen_.cursorRow = row;
  if (column >= 1 && column <= Screen::kColumns) screen_.cursorColumn = column;
}

// Rows 1-24 move up by one; row 25 stays.
void PcConsole::ScrollUp() {
  for (int row = 1; row < kLastScrollingRow; ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      screen_.At(row, column) = screen_.At(row + 1, column);
  BlankRow(kLastScrollingRow);
}

void PcConsole::BlankRow(int row) {
  for (int column = 1; column <= Screen::kColumns; ++column) screen_.At(row, column) = Cell{' ', attribute_};
}

}  // namespace kt::platform
