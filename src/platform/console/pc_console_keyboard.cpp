// PcConsole's keyboard: the key poll, Ctrl-Break and the one-line entry.
#include "platform/console/pc_console.h"

namespace kt::platform {
namespace {

constexpr char kBackspace = 8;
constexpr char kEnter = 13;
constexpr char kEsc = 27;
constexpr std::size_t kLongestLine = 255;
const std::string kLeftArrow{'\0', 75};

}  // namespace

void PcConsole::Present() {
  frontEnd_.Present(screen_);
  presented_ = screen_;
  everPresented_ = true;
  lastPresentTime_ = std::chrono::steady_clock::now();
}

std::string PcConsole::PollKey() {
  if (inputLost_) throw InputLost{};
  if (!everPresented_ || !(screen_ == presented_)) Present();
  if (!typedAhead_.empty()) {
    std::string key = std::move(typedAhead_.front());
    typedAhead_.pop_front();
    return key;
  }
  KeyInput input = frontEnd_.Poll();
  switch (input.kind) {
    case KeyInput::Kind::Key: return input.text;
    case KeyInput::Kind::CtrlBreak: breakPending_ = true; return "";
    case KeyInput::Kind::Nothing: return "";
  }
  return "";
}

bool PcConsole::BreakRequested() {
  if (inputLost_) return true;
  try {
    for (;;) {
      KeyInput input = frontEnd_.PollNow();
      if (input.kind == KeyInput::Kind::Nothing) break;
      if (input.kind == KeyInput::Kind::CtrlBreak) {
        breakPending_ = true;
      } else if (typedAhead_.size() < kTypeAhead) {
        typedAhead_.push_back(std::move(input.text));
      }
      // Beyond the buffer keys are dropped, as the PC drops them.
    }
  } catch (const InputLost&) {
    // The work in progress stops; the run ends at the next output.
    inputLost_ = true;
  }
  return breakPending_ || inputLost_;
}

std::string PcConsole::ReadLine(std::string_view prompt) {
  if (!prompt.empty()) PrintText(prompt);
  bool wasVisible = screen_.cursorVisible;
  screen_.cursorVisible = true;
  std::string line;
  for (;;) {
    std::string key = PollKey();
    if (key.empty()) continue;
    if (key.size() == 1 && key[0] >= 32 && key[0] <= 126) {
      if (line.size() < kLongestLine) {
        line.push_back(key[0]);
        PutCharacter(static_cast<unsigned char>(key[0]));
      }
    } else if (key == std::string(1, kBackspace) || key == kLeftArrow) {
      if (!line.empty()) {
        line.pop_back();
        EraseBack();
      }
    } else if (key == std::string(1, kEsc)) {
      for (; !line.empty(); line.pop_back()) EraseBack();
    } else if (key == std::string(1, kEnter)) {
      break;
    }
  }
  EndLine();
  screen_.cursorVisible = wasVisible;
  return line;
}

// Cursor back (over a row start too), a blank, cursor back.
void PcConsole::EraseBack() {
  if (screen_.cursorColumn > 1) {
    --screen_.cursorColumn;
  } else if (screen_.cursorRow > 1) {
    --screen_.cursorRow;
    screen_.cursorColumn = Screen::kColumns;
  }
  screen_.At(screen_.cursorRow, screen_.cursorColumn) = Cell{' ', attribute_};
}

}  // namespace kt::platform
