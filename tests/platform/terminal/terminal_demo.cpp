// A small program inside terminal_tests: when KT_TERMINAL_DEMO names a
// folder, the test binary shows a fixed screen through TerminalFrontEnd
// instead of running tests, and logs there what it gets from the keyboard.
//
//   screen.txt  the screen as presented (screen file), rewritten on change
//   ready       the process id, once the first screen is presented
//   log.txt     one line per input: "key 0 59", "break", "next A", "open A"
// Keys after they are logged: q ends with a closing line, p and P show and
// clear a progress text, d lists drives too long for 80 columns, x changes some cells and hides the cursor, w
// works for 4 s as DOS does (asking PollNow only, logging "worked" and what came meanwhile at the end);
// Ctrl-Break ends the run.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/cp437.h"
#include "platform/terminal/terminal_front_end.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;
using namespace kt::platform;

// Whole or not at all: a test may read it at any moment.
void WriteScreenFile(const fs::path& folder, const Screen& screen) {
  std::ofstream(folder / "screen.tmp") << screen.ToScreenFile();
  fs::rename(folder / "screen.tmp", folder / "screen.txt");
}

void AppendLine(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

class DemoMedia : public MediaControl {
 public:
  explicit DemoMedia(fs::path log) : log_(std::move(log)) {}
  bool InsertDisk(char, int) override { return false; }
  bool OpenDoor(char drive) override {
    AppendLine(log_, std::string("open ") + drive);
    if (drive != 'A') return false;
    disk_ = 0;
    return true;
  }
  bool NextDisk(char drive) override {
    AppendLine(log_, std::string("next ") + drive);
    if (drive != 'A') return false;
    disk_ = disk_ % 3 + 1;
    return true;
  }
  std::string MediaStatus() const override {
    return disk_ == 0 ? "A: no disk" : "A: disk " + std::to_string(disk_) + "/3";
  }

 private:
  fs::path log_;
  int disk_ = 1;
};

void Put(Screen& screen, int row, int column, std::string_view utf8, std::uint8_t attribute) {
  for (char code : Cp437(utf8)) {
    screen.At(row, column++) = {static_cast<std::uint8_t>(code), attribute};
  }
}

// Every code on rows 2-9, every colour pair on rows 2-17 from column 41,
// blinking cells on row 18, the bottom right cell taken.
Screen DemoScreen() {
  Screen screen;
  Put(screen, 1, 1, "╔═ terminal check ═╗", 0x1F);
  for (int code = 0; code < 256; ++code)
    screen.At(2 + code / 32, 1 + code % 32) = {static_cast<std::uint8_t>(code), 0x07};
  static constexpr std::uint8_t kSamples[] = {'A', 'b', 0xB0, 0xDB, 0xB1};
  for (int foreground = 0; foreground < 16; ++foreground)
    for (int background = 0; background < 8; ++background)
      for (int k = 0; k < 5; ++k)
        screen.At(2 + foreground, 41 + background * 5 + k) = {
            kSamples[k], static_cast<std::uint8_t>(background << 4 | foreground)};
  Put(screen, 18, 41, "blink", 0x8E);
  Put(screen, 18, 47, "both", 0xF1);
  Put(screen, 25, 1, "last row", 0x70);
  screen.At(25, 80) = {0xDB, 0x4E};
  screen.cursorRow = 20;
  screen.cursorColumn = 10;
  return screen;
}

std::string Describe(const KeyInput& input) {
  if (input.kind == KeyInput::Kind::CtrlBreak) return "break";
  std::string line = "key";
  for (char c : input.text) line += " " + std::to_string(static_cast<unsigned char>(c));
  return line;
}

int RunDemo(const fs::path& folder) {
  DemoMedia media(folder / "log.txt");
  Screen screen = DemoScreen();
  try {
    bool drives = false;
    TerminalFrontEnd frontEnd({&media, 'A', [&] {
                                 return media.MediaStatus() +
                                        (drives ? "  C: demo.img partition 1  D: demo.img partition 5  "
                                                  "E: second.img partition 1"
                                                : "  C: demo");
                               }});
    WriteScreenFile(folder, screen);
    frontEnd.Present(screen);
    std::ofstream(folder / "ready") << getpid() << '\n';
    for (;;) {
      KeyInput input = frontEnd.Poll();
      if (input.kind == KeyInput::Kind::Nothing) continue;
      // The screen a key leads to is written before the key is logged, so
      // that a test seeing the log line reads the screen that follows it.
      if (input.text == "x") {
        Put(screen, 21, 5, "changed", 0x4F);
        Put(screen, 2, 41, "  ", 0x07);
        screen.cursorRow = 22;
        screen.cursorColumn = 3;
        screen.cursorVisible = false;
        WriteScreenFile(folder, screen);
      }
      AppendLine(folder / "log.txt", Describe(input));
      if (input.kind == KeyInput::Kind::CtrlBreak) {
        frontEnd.Close("break");
        return 3;
      }
      if (input.text == "q") {
        frontEnd.Close("Installed in C:\\KT");
        return 0;
      }
      if (input.text == "w") {
        std::vector<std::string> meanwhile;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (std::chrono::steady_clock::now() < end) {
          KeyInput now = frontEnd.PollNow();
          if (now.kind != KeyInput::Kind::Nothing) meanwhile.push_back(Describe(now));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        AppendLine(folder / "log.txt", "worked");
        for (const std::string& line : meanwhile) AppendLine(folder / "log.txt", line);
      }
      if (input.text == "d") drives = true;
      if (input.text == "p") frontEnd.ShowProgress("Copying KESTALY2.EXE 40%");
      if (input.text == "P") frontEnd.ShowProgress("");
      frontEnd.Present(screen);
    }
  } catch (const std::runtime_error& error) {
    std::cerr << "demo: " << error.what() << '\n';
    return 1;
  }
}

// Runs before the tests' main when the variable is set.
const bool kDemoRan = [] {
  if (const char* folder = std::getenv("KT_TERMINAL_DEMO")) std::exit(RunDemo(folder));
  return false;
}();

}  // namespace
}  // namespace kt::test
