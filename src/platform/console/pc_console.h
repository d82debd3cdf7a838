// The PC text console: the Console operations over an 80x25 Screen it owns,
// shown and typed on through a FrontEnd.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/console/front_end.h"
#include "platform/console/screen.h"

namespace kt::platform {

// Starts with a blank screen in light grey on black (the current colours
// too), the cursor at row 1, column 1 and hidden: the cursor shows only
// while ReadLine edits. Keyboard reads present the screen first (when it
// changed). Ctrl-Break from the front end is never passed on as a key: it
// makes the next PrintText end the run by throwing RunEnded{CtrlBreak}. A
// front end that lost its input (InputLost) makes the next PrintText or key
// read throw InputLost again.
class PcConsole : public Console {
 public:
  explicit PcConsole(FrontEnd& frontEnd);

  void SetTextMode() override;
  int PlaceCursor(int row, int column) override;
  int SetColours(int foreground, int background) override;
  void ClearScreen() override;
  void PrintText(std::string_view text) override;
  void EndLine() override;
  void PrintBlanks(int count) override;
  std::string PollKey() override;
  std::string ReadLine(std::string_view prompt) override;
  // Controls as PrintText's, except that 13 is a carriage return (column 1)
  // and 8 a backspace, so that DOS's CR LF makes one line end.
  void WriteTty(std::string_view text) override;
  int CursorRow() const override { return screen_.cursorRow; }
  int CursorColumn() const override { return screen_.cursorColumn; }

  const Screen& screen() const { return screen_; }
  // The start-up screen DOS leaves: blank in light grey on black, line
  // (PC codes) on row 1 and the cursor at row 2, column 1.
  void ShowDosPrompt(std::string_view line);
  void SetCursorVisible(bool visible) { screen_.cursorVisible = visible; }
  // Shows the screen through the front end now, changed or not.
  void Present();
  bool BreakPending() const { return breakPending_; }
  // For long DOS work, never waiting: takes what the front end has now
  // (keys stay queued for the next key reads, in order; at most as many as
  // the PC's keyboard buffer holds) and tells whether the work should stop:
  // Ctrl-Break came, now or before, or the input is gone.
  bool BreakRequested();
  static constexpr std::size_t kTypeAhead = 15;
  // Attribute byte for valid SetColours arguments.
  static std::uint8_t Attribute(int foreground, int background);

 private:
  void PutCharacter(unsigned char code);
  void PutControlOrCharacter(unsigned char code, bool teletype);
  void ScrollUp();
  void BlankRow(int row);
  void Tab();
  void MoveCursor(int rowStep, int columnStep);
  void EraseBack();

  FrontEnd& frontEnd_;
  Screen screen_;
  Screen presented_;
  bool everPresented_ = false;
  std::chrono::steady_clock::time_point lastPresentTime_{};
  static constexpr std::chrono::milliseconds kTtyPresentInterval{40};
  std::uint8_t attribute_ = 0x07;
  bool breakPending_ = false;
  bool inputLost_ = false;
  std::deque<std::string> typedAhead_;  // keys BreakRequested took
};

}  // namespace kt::platform
