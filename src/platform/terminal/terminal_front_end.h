// The front end for a real terminal: shows the PC's screen with ncursesw and
// types on the PC's keyboard, with a status line and hotkeys for the floppy
// drive below the screen.
#pragma once

#include <signal.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/front_end.h"
#include "platform/media_control.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminal_keys.h"

typedef struct screen SCREEN;

namespace kt::platform {

struct TerminalOptions {
  // The drive the disk hotkeys act on; none when null.
  MediaControl* media = nullptr;
  char floppyDrive = 'A';
  // The left part of the status line, asked for at each Present and Poll
  // (so it should be cheap); when unset, the media's status.
  std::function<std::string()> statusText;
};

// Takes over the terminal on standard input and output when made (throws
// std::runtime_error, with a message for the user, when standard input or
// output is no terminal or TERM names none that can show the screen) and
// gives it back on Close, on destruction, at exit() and on the fatal
// signals (which then take their default action).
//
// When the terminal goes away without a SIGHUP reaching the program (its
// input ends or fails), Poll and PollNow restore what they can and throw
// InputLost; Close then prints nothing.
//
// Rows 1-25 show the PC screen, row 26 the status line; a smaller terminal
// shows a notice instead until it is large enough. Keys: Ctrl-C is
// Ctrl-Break; Ctrl-F4 or Ctrl-] D puts the next disk in the floppy drive,
// Ctrl-F3 or Ctrl-] O opens its door.
class TerminalFrontEnd : public FrontEnd {
 public:
  explicit TerminalFrontEnd(TerminalOptions options);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  // Redraws only what changed since the last call.
  void Present(const Screen& screen) override;
  // Sleeps until a key, a resize or a signal comes (no timeout); hotkeys
  // and resizes are carried out here and give Nothing. After Close no key
  // can come: throws RunEnded.
  KeyInput Poll() override;
  // As Poll, without waiting.
  KeyInput PollNow() override;
  void DiscardPendingKeys() override;

  // Shows text on the status line in place of the program's status until
  // called with an empty text; leaves the PC screen alone.
  void ShowProgress(std::string_view text);

  // Gives the terminal back and prints the last presented screen into it,
  // then closingLine (when not empty) on a line of its own. Later calls do
  // nothing.
  void Close(std::string_view closingLine = {});

  ColourDepth colourDepth() const { return depth_; }

 private:
  bool LargeEnough() const;
  void Redraw();
  void DrawCells();
  void DrawStatus();
  void DrawNotice();
  void PlaceCursor();
  void CarryOut(const TerminalAction& action);
  // Reads what the terminal has into pending_, after waiting for it when wait.
  void Gather(bool wait);
  KeyInput TakePending();
  [[noreturn]] void Lose();

  TerminalOptions options_;
  SCREEN* terminal_ = nullptr;
  ColourDepth depth_ = ColourDepth::None;
  bool utf8_ = true;  // the locale shows every glyph; else line drawing and stand-ins
  KeyDecoder decoder_;
  std::deque<KeyInput> pending_;

  Screen current_;  // as last presented
  Screen shown_;    // as the terminal shows it, when shownValid_
  bool shownValid_ = false;
  bool everPresented_ = false;
  bool noticeShown_ = false;
  bool cursorShown_ = false;
  bool gone_ = false;       // the terminal went away
  bool breakSeen_ = false;  // Ctrl-C: said on the status line until the run ends
  // SIGWINCH stays blocked except while waiting, so that a resize always
  // wakes the wait (ppoll) and none slips in between.
  sigset_t savedMask_{};
  sigset_t waitMask_{};
  std::wstring statusShown_;
  std::string progress_;
  std::string mediaNotice_;  // a hotkey that could not be carried out
};

}  // namespace kt::platform
