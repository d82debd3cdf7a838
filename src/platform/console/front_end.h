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

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Called before each keyboard read, so that the user sees the screen as
  // it is now.
  virtual void Present(const Screen& screen) = 0;
  // The next input. May wait a short while (a few tens of milliseconds)
  // when nothing is there, so that polling loops do not spin; may throw
  // RunEnded when no input can ever come.
  virtual KeyInput Poll() = 0;
  // Drops keys typed ahead and not yet read (Ctrl-Break does so).
  virtual void DiscardPendingKeys() {}
};

}  // namespace kt::platform
