// What the PC console needs of whatever shows it and types on it: a real
// terminal or a key script.
#pragma once

#include <string>

#include "platform/console/screen.h"

namespace kt::platform {

struct KeyInput {
  enum class Kind { Nothing, Key, CtrlBreak };
  Kind kind = Kind::Nothing;
  std::string text;  // for a key: as PollKey gives it
};

// Thrown by a front end whose input has gone for good (the terminal was
// closed); the front end has already given back what it could. Caught only
// by the program's top level.
struct InputLost {};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Called before each keyboard read, so that the user sees the screen as
  // it is now.
  virtual void Present(const Screen& screen) = 0;
  // The next input. May block until something happens (a key, a resize, a
  // hotkey: then Nothing), so that prompts sleep; may throw RunEnded when no
  // input can ever come, or InputLost.
  virtual KeyInput Poll() = 0;
  // The next input if one is there already, never waiting; carries out
  // hotkeys and resizes on the way. Asked often during long DOS work.
  virtual KeyInput PollNow() { return {}; }
  // Drops keys typed ahead and not yet read (Ctrl-Break does so).
  virtual void DiscardPendingKeys() {}
};

}  // namespace kt::platform
