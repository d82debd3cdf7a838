// asciicast v2 writing and the ANSI rendering of PC screens.
#include "app/asciicast_recorder.h"

#include <cstdio>
#include <ctime>

#include "platform/clock/pc_clock.h"
#include "platform/cp437.h"

namespace kt::app {
namespace {

// PC colour order to ANSI colour numbers.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((foreground & 8 ? 90 : 30) + kAnsiOfPc[foreground & 7]);
  sgr += ";" + std::to_string(40 + kAnsiOfPc[background]);
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          json += escape;
        } else {
          json.push_back(static_cast<char>(c));
        }
    }
  }
  return json + "\"";
}

}  // namespace

std::string RenderAnsi(const platform::Screen* previous, const platform::Screen& current) {
  using platform::Screen;
  std::string out;
  int lastAttribute = -1;
  int atRow = 0, atColumn = 0;  // where the terminal's cursor is after the last glyph
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const auto& cell = current.At(row, column);
      if (previous && previous->At(row, column) == cell) continue;
      if (row != atRow || column != atColumn)
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      if (cell.attribute != lastAttribute) {
        out += Sgr(cell.attribute);
        lastAttribute = cell.attribute;
      }
      platform::AppendUtf8(out, cell.code == 0 ? U' ' : platform::Cp437ToUnicode(cell.code));
      atRow = row;
      atColumn = column + 1;
    }
  }
  bool cursorMoved =
      !previous || previous->cursorRow != current.cursorRow || previous->cursorColumn != current.cursorColumn;
  if (!out.empty() || cursorMoved)
    out += "\x1b[" + std::to_string(current.cursorRow) + ";" + std::to_string(current.cursorColumn) + "H";
  if (!previous || previous->cursorVisible != current.cursorVisible)
    out += current.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}

AsciicastRecorder::AsciicastRecorder(const std::string& path, Clock clock)
    : out_(path), clock_(clock), start_(std::chrono::steady_clock::now()) {
  out_.Write("{\"version\": 2, \"width\": 80, \"height\": 26, \"timestamp\": " +
             std::to_string(platform::PcClockStandsAt().value_or(std::time(nullptr))) +
             ", \"title\": \"kt-install\", \"env\": {\"TERM\": \"xterm-256color\"}}\n");
  Event(0, "\x1b[2J\x1b[H");
}

double AsciicastRecorder::Now() {
  if (clock_ == Clock::Steps) return stepTime_ += 0.4;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void AsciicastRecorder::Event(double time, const std::string& data) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f", time);
  // Written at once, so that what is there plays even if the run dies.
  out_.Write(std::string("[") + stamp + ", \"o\", " + JsonString(data) + "]\n");
}

void AsciicastRecorder::Record(const platform::Screen& screen) {
  if (last_ && *last_ == screen) return;
  Event(Now(), RenderAnsi(last_ ? &*last_ : nullptr, screen));
  last_ = screen;
}

bool AsciicastRecorder::Finish(const std::string& closingText) {
  std::string text = "\x1b[0m\x1b[26;1H\r\n";
  if (!closingText.empty()) text += closingText + "\r\n";
  Event(Now(), text);
  return out_.Close();
}

}  // namespace kt::app
