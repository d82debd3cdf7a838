// A fake front end that plays a list of inputs, and small screen readers.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/console/front_end.h"
#include "platform/console/screen.h"
#include "platform/run_end.h"

namespace kt::platform::test {

class FakeFrontEnd : public FrontEnd {
 public:
  void Present(const Screen& screen) override { presented.push_back(screen); }
  // Throws when the inputs are used up, so that a wrong loop cannot hang.
  KeyInput Poll() override {
    ++polls;
    seenAtPoll.push_back(presented.empty() ? Screen{} : presented.back());
    if (inputs.empty()) throw RunEnded{RunEnd::KeysUsedUp};
    KeyInput input = inputs.front();
    inputs.pop_front();
    return input;
  }
  // What is there "now": the inputs in waiting, then Nothing; throws
  // InputLost once lost is set and they are gone.
  KeyInput PollNow() override {
    if (waiting.empty()) {
      if (lost) throw InputLost{};
      return {};
    }
    KeyInput input = waiting.front();
    waiting.pop_front();
    return input;
  }
  void DiscardPendingKeys() override { ++discards; }

  void Key(const std::string& text) { inputs.push_back({KeyInput::Kind::Key, text}); }
  void Keys(const std::vector<std::string>& texts) {
    for (const auto& text : texts) Key(text);
  }
  void Nothing() { inputs.push_back({KeyInput::Kind::Nothing, ""}); }
  void CtrlBreak() { inputs.push_back({KeyInput::Kind::CtrlBreak, ""}); }

  std::deque<KeyInput> inputs;
  std::deque<KeyInput> waiting;  // for PollNow
  bool lost = false;
  std::vector<Screen> presented;
  std::vector<Screen> seenAtPoll;  // what the user saw at each poll
  int polls = 0;
  int discards = 0;
};

// The PC codes of row, columns column..column+length-1.
inline std::string TextAt(const Screen& screen, int row, int column, int length) {
  std::string text;
  for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(screen.At(row, column + k).code));
  return text;
}

inline bool AttributesAre(const Screen& screen, int row, int column, int length, int attribute) {
  for (int k = 0; k < length; ++k)
    if (screen.At(row, column + k).attribute != attribute) return false;
  return true;
}

}  // namespace kt::platform::test
