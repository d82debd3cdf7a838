// The terminal front end: curses set-up, drawing the PC screen and the
// status line, reading keys, giving the terminal back.
#include "platform/terminal/terminal_front_end.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/exit_cleanup.h"
#include "platform/run_end.h"
#include "platform/terminal/screen_print.h"
#include "platform/terminal/status_line.h"
#include "platform/terminal/terminal_glyphs.h"
#include "platform/terminal/terminal_restore.h"

namespace kt::platform {
namespace {

constexpr int kNeededRows = Screen::kRows + 1;
constexpr int kNeededColumns = Screen::kColumns;

// The user's locale, which tells how the terminal takes characters. True
// when it is UTF-8; otherwise the glyphs beyond ASCII are drawn with the
// terminal's own line drawing or stand-ins, never as bytes it cannot read.
bool UseTerminalLocale() {
  std::setlocale(LC_ALL, "");
  // Numbers printed for DOS must not pick up the user's separators.
  std::setlocale(LC_NUMERIC, "C");
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

// Refuses, before curses touches anything, a terminal that cannot show the screen.
void CheckTerminal(const char* term) {
  if (!isatty(STDIN_FILENO)) throw std::runtime_error("standard input is not a terminal");
  if (!isatty(STDOUT_FILENO)) throw std::runtime_error("standard output is not a terminal");
  if (term == nullptr || *term == '\0')
    throw std::runtime_error("TERM is not set, so the terminal is unknown");
  std::string name = term;
  if (name == "dumb") throw std::runtime_error("TERM is \"dumb\": that terminal cannot show the screen");
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK)
    throw std::runtime_error("TERM is \"" + name + "\", a terminal type not known here");
  char* cup = tigetstr("cup");
  bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  if (addressable) terminal_restore::Save(STDIN_FILENO, STDOUT_FILENO);
  del_curterm(cur_term);
  if (!addressable)
    throw std::runtime_error("TERM is \"" + name + "\": that terminal cannot place its cursor");
}

std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  std::mbstate_t state{};
  for (size_t i = 0; i < utf8.size();) {
    wchar_t glyph = 0;
    size_t used = std::mbrtowc(&glyph, utf8.data() + i, utf8.size() - i, &state);
    if (used == 0 || used > utf8.size() - i) {
      glyph = L'?';
      used = 1;
      state = {};
    }
    wide.push_back(glyph);
    i += used;
  }
  return wide;
}

void SetUpColours(ColourDepth depth) {
  if (depth == ColourDepth::None) return;
  if (depth == ColourDepth::Eight) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  int foregrounds = depth == ColourDepth::Sixteen ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      CellLook look{foreground, background};
      int pair = ColourPairOf(look, depth);
      if (pair != 0)
        init_pair(static_cast<short>(pair), static_cast<short>(foreground), static_cast<short>(background));
    }
  }
}

ColourDepth ChooseDepth() {
  if (ColourRefused(std::getenv("NO_COLOR"))) return ColourDepth::None;
  if (!has_colors() || start_color() != OK) return ColourDepth::None;
  if (COLORS >= 16 && COLOR_PAIRS >= ColourPairsNeeded(ColourDepth::Sixteen)) return ColourDepth::Sixteen;
  if (COLORS >= 8 && COLOR_PAIRS >= ColourPairsNeeded(ColourDepth::Eight)) return ColourDepth::Eight;
  return ColourDepth::None;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(TerminalOptions options) : options_(std::move(options)) {
  const char* term = std::getenv("TERM");
  CheckTerminal(term);
  utf8_ = UseTerminalLocale();
  // Armed before curses starts, so that curses leaves these signals to us.
  terminal_restore::Arm();
  terminal_ = newterm(term, stdout, stdin);
  if (terminal_ == nullptr) {
    terminal_restore::Disarm();
    throw std::runtime_error(std::string("the terminal \"") + term + "\" could not be set up");
  }
  set_term(terminal_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  // Reads never wait in curses: the waiting is ppoll's, in Gather.
  wtimeout(stdscr, 0);
  curs_set(0);
  // curses has its SIGWINCH handler now.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &savedMask_);
  waitMask_ = savedMask_;
  sigdelset(&waitMask_, SIGWINCH);
  depth_ = ChooseDepth();
  SetUpColours(depth_);
}

TerminalFrontEnd::~TerminalFrontEnd() { Close(); }

bool TerminalFrontEnd::LargeEnough() const { return LINES >= kNeededRows && COLS >= kNeededColumns; }

void TerminalFrontEnd::Present(const Screen& screen) {
  if (!terminal_) return;
  current_ = screen;
  everPresented_ = true;
  Redraw();
}

void TerminalFrontEnd::Redraw() {
  if (!LargeEnough()) {
    if (!noticeShown_) DrawNotice();
    return;
  }
  if (noticeShown_ || !shownValid_) {
    noticeShown_ = false;
    shownValid_ = false;
    statusShown_.clear();
    werase(stdscr);
  }
  DrawCells();
  DrawStatus();
  PlaceCursor();
  wrefresh(stdscr);
}

void TerminalFrontEnd::DrawCells() {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell& cell = current_.At(row, column);
      if (shownValid_ && cell == shown_.At(row, column)) continue;
      CellLook look = LookOf(cell.attribute, depth_);
      attr_t attributes =
          (look.bold ? A_BOLD : 0) | (look.blink ? A_BLINK : 0) | (look.reverse ? A_REVERSE : 0);
      wchar_t glyph[CCHARW_MAX] = {static_cast<wchar_t>(Cp437ToUnicode(cell.code)), L'\0'};
      if (!utf8_ && glyph[0] >= 0x80) {
        const cchar_t* lineGlyph = LineDrawingOf(cell.code);
        attr_t lineAttributes = 0;
        short linePair = 0;
        if (lineGlyph && getcchar(lineGlyph, glyph, &lineAttributes, &linePair, nullptr) != ERR) {
          attributes |= lineAttributes;
        } else {
          glyph[0] = static_cast<wchar_t>(AsciiStandIn(cell.code));
          glyph[1] = L'\0';
        }
      }
      cchar_t shown;
      setcchar(&shown, glyph, attributes, static_cast<short>(ColourPairOf(look, depth_)), nullptr);
      mvwadd_wch(stdscr, row - 1, column - 1, &shown);
    }
  }
  shown_ = current_;
  shownValid_ = true;
}

void TerminalFrontEnd::DrawStatus() {
  StatusLineContent content;
  if (breakSeen_) {
    // The installer ends the run only at its next output, and a waiting
    // prompt goes on waiting for one of its own keys.
    content.text = L"Break: the run ends at the next output; press a key it asks for";
  } else if (!progress_.empty()) {
    content.text = Widen(progress_);
  } else if (!mediaNotice_.empty()) {
    content.text = Widen(mediaNotice_);
  } else if (options_.statusText) {
    content.text = Widen(options_.statusText());
  } else if (options_.media) {
    content.text = Widen(options_.media->MediaStatus());
  }
  // After a break the disk keys no longer matter; the message needs the room.
  content.diskKeys = options_.media != nullptr && !breakSeen_;
  content.floppyDrive = options_.floppyDrive;
  content.chordBegun = decoder_.chordBegun();
  // The line lies below the PC screen, not on it: a wider terminal shows more of it.
  std::wstring line = ComposeStatusLine(content, std::max(kNeededColumns, COLS));
  if (line == statusShown_) return;
  statusShown_ = line;
  wattr_set(stdscr, A_REVERSE, 0, nullptr);
  // The last cell of the terminal may refuse the write and still show it.
  mvwaddnwstr(stdscr, Screen::kRows, 0, line.c_str(), static_cast<int>(line.size()));
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void TerminalFrontEnd::DrawNotice() {
  werase(stdscr);
  std::string notice[] = {
      "This terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ".",
      "The PC screen needs " + std::to_string(kNeededColumns) + "x" + std::to_string(kNeededRows) + ".",
      "Enlarge the terminal to go on;",
      "the installation waits.",
  };
  int row = 0;
  for (const std::string& line : notice)
    if (row < LINES)
      mvwaddnstr(stdscr, row++, 0, line.c_str(), std::min(COLS, static_cast<int>(line.size())));
  curs_set(0);
  cursorShown_ = false;
  wrefresh(stdscr);
  noticeShown_ = true;
  shownValid_ = false;
}

void TerminalFrontEnd::PlaceCursor() {
  wmove(stdscr, current_.cursorRow - 1, current_.cursorColumn - 1);
  bool visible = current_.cursorVisible;
  if (visible != cursorShown_) curs_set(visible ? 1 : 0);
  cursorShown_ = visible;
}

KeyInput TerminalFrontEnd::Poll() {
  if (!terminal_) throw RunEnded{RunEnd::KeysUsedUp};
  if (pending_.empty()) {
    // The program's status may have changed since the last look.
    if (LargeEnough() && shownValid_ && !noticeShown_) {
      std::wstring before = statusShown_;
      DrawStatus();
      if (statusShown_ != before) {
        PlaceCursor();
        wrefresh(stdscr);
      }
    }
    Gather(true);
  }
  return TakePending();
}

KeyInput TerminalFrontEnd::PollNow() {
  if (!terminal_) return {};
  if (pending_.empty()) Gather(false);
  return TakePending();
}

KeyInput TerminalFrontEnd::TakePending() {
  if (pending_.empty()) return {};
  KeyInput input = std::move(pending_.front());
  pending_.pop_front();
  return input;
}

void TerminalFrontEnd::Gather(bool wait) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const timespec noTime{0, 0};
  int ready = ppoll(&input, 1, wait ? nullptr : &noTime, &waitMask_);
  if (ready < 0 && errno != EINTR) Lose();
  if (ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL))) Lose();
  // Input, or a signal (a resize shows as KEY_RESIZE), or neither.
  if (ready == 0) return;
  std::vector<TerminalKey> burst;
  wint_t value = 0;
  // What there is: a key, the rest of a sequence, keys typed ahead.
  for (int got; (got = wget_wch(stdscr, &value)) != ERR;)
    burst.push_back({got == KEY_CODE_YES, static_cast<std::uint32_t>(value)});
  if (burst.empty() && ready > 0) {
    // Readable with nothing to read is the end of the input, which a
    // closed terminal gives when its SIGHUP went elsewhere.
    int waiting = 0;
    pollfd again{STDIN_FILENO, POLLIN, 0};
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0 && poll(&again, 1, 0) > 0) Lose();
    return;
  }
  bool chordBefore = decoder_.chordBegun();
  for (const TerminalAction& action : decoder_.Decode(burst)) CarryOut(action);
  if (decoder_.chordBegun() != chordBefore) Redraw();
}

void TerminalFrontEnd::Lose() {
  gone_ = true;
  pending_.clear();
  // What can still be put back; the rest of the closing is Close's.
  terminal_restore::RestoreNow();
  throw InputLost{};
}

void TerminalFrontEnd::CarryOut(const TerminalAction& action) {
  using Kind = TerminalAction::Kind;
  if (action.kind == Kind::Resize) {
    clearok(curscr, TRUE);
    shownValid_ = false;
    noticeShown_ = false;
    Redraw();
    return;
  }
  if (action.kind == Kind::CtrlBreak) {
    pending_.push_back({KeyInput::Kind::CtrlBreak, {}});
    if (!breakSeen_) {
      breakSeen_ = true;
      if (LargeEnough() && shownValid_ && !noticeShown_) {
        DrawStatus();
        PlaceCursor();
        wrefresh(stdscr);
      }
    }
    return;
  }
  // Keys typed into the notice are dropped.
  if (!LargeEnough()) return;
  if (action.kind == Kind::Key) {
    if (!mediaNotice_.empty()) {
      mediaNotice_.clear();
      Redraw();
    }
    pending_.push_back({KeyInput::Kind::Key, action.text});
    return;
  }
  char drive = options_.floppyDrive;
  bool done = false;
  if (options_.media)
    done = action.kind == Kind::NextDisk ? options_.media->NextDisk(drive) : options_.media->OpenDoor(drive);
  mediaNotice_ = done ? "" : std::string{drive, ':'} + " takes no disks";
  Redraw();
}

void TerminalFrontEnd::DiscardPendingKeys() {
  pending_.clear();
  if (terminal_ && !gone_) flushinp();
}

void TerminalFrontEnd::ShowProgress(std::string_view text) {
  progress_ = text;
  if (!terminal_ || !LargeEnough() || !shownValid_) return;
  DrawStatus();
  PlaceCursor();
  wrefresh(stdscr);
}

void TerminalFrontEnd::Close(std::string_view closingLine) {
  if (!terminal_) return;
  endwin();
  terminal_restore::Disarm();
  delscreen(terminal_);
  terminal_ = nullptr;
  sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  if (gone_) return;  // no one to show it to
  std::string out;
  if (everPresented_) out = PrintableScreen(current_, depth_, utf8_);
  if (!closingLine.empty()) {
    out += closingLine;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kt::platform
