// Ctrl-Break during long DOS work: the console's check takes what the front
// end has without waiting, keeps keys for the next reads, and ends the run
// at the next output.
#include <gtest/gtest.h>

#include "platform/console/console_test_helpers.h"
#include "platform/console/pc_console.h"

namespace kt::platform {
namespace {

using test::FakeFrontEnd;

KeyInput Key(const std::string& text) { return {KeyInput::Kind::Key, text}; }

TEST(BreakRequested, KeepsKeysInOrderForTheNextReadsAndNeverWaits) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.waiting = {Key("a"), Key("b")};
  EXPECT_FALSE(console.BreakRequested());
  frontEnd.waiting = {Key("c")};
  EXPECT_FALSE(console.BreakRequested());
  EXPECT_FALSE(console.BreakRequested()) << "nothing there is no break";
  frontEnd.Key("d");
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(console.PollKey(), "b");
  EXPECT_EQ(console.PollKey(), "c");
  EXPECT_EQ(console.PollKey(), "d");
  EXPECT_EQ(frontEnd.polls, 1) << "keys taken meanwhile come before the front end is asked";
}

TEST(BreakRequested, HoldsNoMoreKeysThanTheKeyboardBuffer) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  for (int k = 0; k < 40; ++k) frontEnd.waiting.push_back(Key(std::string(1, static_cast<char>('A' + k))));
  console.BreakRequested();
  for (std::size_t k = 0; k < PcConsole::kTypeAhead; ++k)
    EXPECT_EQ(console.PollKey(), std::string(1, static_cast<char>('A' + k)));
  frontEnd.Key("z");
  EXPECT_EQ(console.PollKey(), "z");
}

TEST(BreakRequested, CtrlBreakStopsTheWorkAndEndsTheRunAtTheNextPrintText) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.waiting = {Key("x"), {KeyInput::Kind::CtrlBreak, ""}, Key("y")};
  EXPECT_TRUE(console.BreakRequested());
  EXPECT_TRUE(console.BreakRequested()) << "remembered until the run ends";
  console.WriteTty("DOS goes on writing");
  try {
    console.PrintText("NOT SHOWN");
    FAIL() << "PrintText went on after Ctrl-Break";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.why, RunEnd::CtrlBreak);
  }
  EXPECT_EQ(frontEnd.discards, 1);
  frontEnd.Key("n");
  EXPECT_EQ(console.PollKey(), "n") << "keys typed before the break were dropped with it";
}

TEST(BreakRequested, LostInputStopsTheWorkAndEndsTheRunAtTheNextOutputOrRead) {
  FakeFrontEnd frontEnd;
  PcConsole console(frontEnd);
  frontEnd.waiting = {Key("x")};
  frontEnd.lost = true;
  EXPECT_TRUE(console.BreakRequested());
  EXPECT_THROW(console.PollKey(), InputLost);
  EXPECT_THROW(console.PrintText("x"), InputLost);
}

}  // namespace
}  // namespace kt::platform
