// The key decoder on bursts a terminal can send: what a real terminal
// cannot easily be made to send in a test.
#include "platform/terminal/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace kt::platform {
namespace {

using Kind = TerminalAction::Kind;

TerminalKey Char(std::uint32_t value) { return {false, value}; }
TerminalKey Code(int value) { return {true, static_cast<std::uint32_t>(value)}; }
// One key per byte, so this is for ASCII only; characters beyond it are given to Char as whole
// code points. The cast keeps a byte above 127 from turning into a huge value.
std::vector<TerminalKey> Chars(std::string_view text) {
  std::vector<TerminalKey> keys;
  for (char c : text) keys.push_back(Char(static_cast<unsigned char>(c)));
  return keys;
}
TerminalAction Key(std::string text) { return {Kind::Key, std::move(text)}; }
// The PC gives such keys as two bytes, a zero and the scan code. The braces keep the zero, which
// would end an ordinary C string.
TerminalAction Scan(int code) { return Key(std::string{'\0', static_cast<char>(code)}); }

struct Burst {
  const char* what;
  std::vector<TerminalKey> keys;
  std::vector<TerminalAction> actions;
};

TEST(KeyDecoder, DecodesBursts) {
  // In the Alt case the literal is split after \x1b because a hex escape takes in every hex digit
  // that follows, so the 1 and the 0 would become part of it. The digits run 1 to 9 and then 0,
  // hence 120 for Alt-1 and 129 for Alt-0.
  const Burst bursts[] = {
      {"keys typed ahead", Chars("ab\r\n"), {Key("a"), Key("b"), Key("\r"), Key("\r")}},
      {"Esc alone at the end", Chars("a\x1b"), {Key("a"), Key("\x1b")}},
      {"Esc Esc is one Esc, then the next", Chars("\x1b\x1b"), {Key("\x1b"), Key("\x1b")}},
      {"Alt and a digit",
       Chars("\x1b"
             "1\x1b"
             "0"),
       {Scan(120), Scan(129)}},
      {"Alt and a sign gives nothing", Chars("\x1b-x"), {Key("x")}},
      {"an unknown sequence is dropped whole", Chars("\x1b[99;5~z"), {Key("z")}},
      {"xterm's Ctrl-F4 when curses does not know it", Chars("\x1b[1;5S"), {{Kind::NextDisk, ""}}},
      {"Esc before a key code", {Char(27), Code(KEY_UP)}, {Key("\x1b"), Scan(72)}},
      {"a key code the PC lacks", {Code(KEY_F(40)), Code(KEY_DC)}, {Scan(83)}},
      {"a character outside the PC set", {Char(U'€'), Char(U'ß')}, {Key("\xE1")}},
      {"Ctrl-C and DEL", Chars("\x03\x7f"), {{Kind::CtrlBreak, ""}, Key("\b")}},
      {"a resize inside a chord keeps the chord",
       {Char(kChordKey), Code(KEY_RESIZE), Char('o')},
       {{Kind::Resize, ""}, {Kind::OpenDoor, ""}}},
      {"Ctrl-C inside a chord still breaks",
       {Char(kChordKey), Char(3), Char('d')},
       {{Kind::CtrlBreak, ""}, Key("d")}},
      {"a key code ends the chord unused", {Char(kChordKey), Code(KEY_UP), Char('d')}, {Key("d")}},
  };
  for (const Burst& burst : bursts) {
    // A new decoder for each burst, as a chord left open by one would swallow the first key of the
    // next.
    KeyDecoder decoder;
    EXPECT_EQ(decoder.Decode(burst.keys), burst.actions) << burst.what;
    EXPECT_FALSE(decoder.chordBegun()) << burst.what;
  }
}

TEST(KeyDecoder, ChordSpansBursts) {
  KeyDecoder decoder;
  // The chord key alone yields no action; the decoder holds it until the next call.
  EXPECT_TRUE(decoder.Decode({Char(kChordKey)}).empty());
  EXPECT_TRUE(decoder.chordBegun());
  // The D completes the chord from the call before, capital or small alike. The chord is then used
  // up, so the d after it is a plain letter.
  EXPECT_EQ(decoder.Decode(Chars("Dd")), (std::vector<TerminalAction>{{Kind::NextDisk, ""}, Key("d")}));
  EXPECT_FALSE(decoder.chordBegun());
}

}  // namespace
}  // namespace kt::platform
