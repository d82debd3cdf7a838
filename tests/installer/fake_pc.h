// A PC that does nothing, for running single units of the installer: the
// console types a given line and answers every poll with a key; every DOS
// service succeeds.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"

namespace kt::test {

class FakeConsole : public platform::Console {
 public:
  std::string line;  // what ReadLine returns

  void SetTextMode() override {}
  int PlaceCursor(int, int) override { return 0; }
  int SetColours(int, int) override { return 0; }
  void ClearScreen() override {}
  void PrintText(std::string_view) override {}
  void EndLine() override {}
  void PrintBlanks(int) override {}
  std::string PollKey() override { return " "; }
  std::string ReadLine(std::string_view) override { return line; }
  void WriteTty(std::string_view) override {}
  int CursorRow() const override { return 1; }
  int CursorColumn() const override { return 1; }
};

class FakeDos : public platform::Dos {
 public:
  int MakeDirectory(std::string_view) override { return 0; }
  int ChangeDirectory(std::string_view) override { return 0; }
  int DeleteMatching(std::string_view) override { return 0; }
  int FindFile(std::string_view) override { return platform::dos_error::kNoMatch; }
  int ListingProbe(std::string_view) override { return 0; }
  platform::CommandResult RunCommand(std::string_view) override { return {}; }
};

}  // namespace kt::test
