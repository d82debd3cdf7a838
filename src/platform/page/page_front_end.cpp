// The page's front end; see page_front_end.h. The calls into the page go to
// Module.ktPage, which the page gives the module when it makes it.
#include "platform/page/page_front_end.h"

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "platform/console/screen.h"
#include "platform/cp437.h"
#include "platform/run_end.h"

// clang-format off
EM_JS(void, kt_page_present, (const std::uint8_t* cells, int row, int column, int visible, const char* file), {
  Module.ktPage.present(HEAPU8.slice(cells, cells + 4000), row, column, visible !== 0, UTF8ToString(file));
});
EM_JS(void, kt_page_status, (const char* text), { Module.ktPage.status(UTF8ToString(text)); });
EM_JS(int, kt_page_take, (), { return Module.ktPage.take(); });
// Yields to the browser until the page has something for the engine.
EM_ASYNC_JS(void, kt_page_wait, (), { await Module.ktPage.waiting(); });
EM_JS(void, kt_page_discard, (), { Module.ktPage.discard(); });
EM_JS(void, kt_page_close, (const char* closing), { Module.ktPage.close(UTF8ToString(closing)); });
// clang-format on

// The page draws the PC's glyphs from the program's own table.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned kt_page_glyph(int code) {
  return kt::platform::Cp437ToUnicode(static_cast<unsigned char>(code));
}

namespace kt::platform {
namespace {

// What the page's queue holds: a kind in the high byte, a value below it.
enum PageInput : int { kCharacter = 1, kScanCode = 2, kBreak = 3, kNextDisk = 4, kOpenDoor = 5 };

KeyInput Key(std::string text) { return {KeyInput::Kind::Key, std::move(text)}; }

}  // namespace

PageFrontEnd::PageFrontEnd(PageOptions options) : options_(std::move(options)) {}

void PageFrontEnd::Present(const Screen& screen) {
  std::array<std::uint8_t, Screen::kRows * Screen::kColumns * 2> cells{};
  for (int row = 1; row <= Screen::kRows; ++row)
    for (int column = 1; column <= Screen::kColumns; ++column) {
      std::size_t at = static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1) * 2;
      cells[at] = screen.At(row, column).code;
      cells[at + 1] = screen.At(row, column).attribute;
    }
  // The screen file too, as --screen writes it, so that the page can be
  // compared with a headless run.
  kt_page_present(cells.data(), screen.cursorRow, screen.cursorColumn, screen.cursorVisible ? 1 : 0,
                  screen.ToScreenFile().c_str());
  ShowStatus();
}

void PageFrontEnd::ShowStatus() {
  std::string text = progress_;
  if (text.empty())
    text = options_.statusText ? options_.statusText() : options_.media ? options_.media->MediaStatus() : "";
  if (!mediaNotice_.empty()) text = mediaNotice_;
  kt_page_status(text.c_str());
}

KeyInput PageFrontEnd::Poll() {
  if (closed_) throw RunEnded{RunEnd::KeysUsedUp};
  ShowStatus();
  int item;
  while ((item = kt_page_take()) < 0) kt_page_wait();
  return Decode(item);
}

KeyInput PageFrontEnd::PollNow() {
  int item = closed_ ? -1 : kt_page_take();
  return item < 0 ? KeyInput{} : Decode(item);
}

KeyInput PageFrontEnd::Decode(int item) {
  int kind = item >> 24;
  int value = item & 0xFFFFFF;
  if (kind == kBreak) return {KeyInput::Kind::CtrlBreak, {}};
  if (kind == kScanCode) return Key(std::string{'\0', static_cast<char>(value)});
  if (kind == kCharacter) {
    mediaNotice_.clear();
    if (value < 128) return Key(std::string(1, static_cast<char>(value)));
    if (auto code = UnicodeToCp437(static_cast<char32_t>(value)))
      return Key(std::string(1, static_cast<char>(*code)));
    return {};  // the PC has no such character
  }
  if (kind == kNextDisk || kind == kOpenDoor) {
    char drive = options_.floppyDrive;
    bool done = options_.media &&
                (kind == kNextDisk ? options_.media->NextDisk(drive) : options_.media->OpenDoor(drive));
    mediaNotice_ = done ? "" : std::string{drive, ':'} + " takes no disks";
    ShowStatus();
  }
  return {};
}

void PageFrontEnd::DiscardPendingKeys() { kt_page_discard(); }

void PageFrontEnd::ShowProgress(std::string_view text) {
  progress_ = text;
  ShowStatus();
  // Progress comes every few hundred KB of long work: a moment for the
  // browser to draw it and to take a Ctrl-Break typed meanwhile.
  emscripten_sleep(0);
}

void PageFrontEnd::Close(std::string_view closingLine) {
  if (closed_) return;
  closed_ = true;
  kt_page_close(std::string(closingLine).c_str());
}

}  // namespace kt::platform
