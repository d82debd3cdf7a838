// The PC text console as the installer uses it: an 80x25 screen in the PC
// character set (code page 437) and the keyboard.
#pragma once

#include <string>
#include <string_view>

namespace kt::platform {

class Console {
 public:
  virtual ~Console() = default;

  // 80-column text mode; clears the screen only on a real change of mode.
  virtual void SetTextMode() = 0;
  // Row 1-25, column 1-80; 5 when out of range, 0 otherwise.
  virtual int PlaceCursor(int row, int column) = 0;
  // Foreground 0-31 (16-31 blink), background 0-15; 5 when out of range.
  virtual int SetColours(int foreground, int background) = 0;
  virtual void ClearScreen() = 0;
  // Ends the line first when the text would end beyond column 80. Ends the
  // run instead (throws RunEnded) when Ctrl-Break was pressed.
  virtual void PrintText(std::string_view text) = 0;
  virtual void EndLine() = 0;
  // Count taken modulo 80.
  virtual void PrintBlanks(int count) = 0;
  // At once: "" when no key waits, the key's character, or code 0 and the
  // scan code for a key without a character.
  virtual std::string PollKey() = 0;
  virtual std::string ReadLine(std::string_view prompt) = 0;

  // What DOS and its programs write: character by character like the BIOS
  // teletype, without PrintText's wrap rule or its Ctrl-Break check.
  virtual void WriteTty(std::string_view text) = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorColumn() const = 0;
};

// A text of count blanks; writes nothing.
std::string MakeBlanks(int count);

}  // namespace kt::platform
