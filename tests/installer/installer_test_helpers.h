// Shared helpers of the whole-run tests: a PC of fixture drives to run
// kt-install on, and expected screens compared with its screen cell for cell.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace kt::test {

// Attributes of the two colour pairs in either scheme.
struct Scheme {
  int normal;
  int reverse;
};
inline constexpr Scheme kColourScheme{0x17, 0x71};
inline constexpr Scheme kMonochromeScheme{0x07, 0x70};

// Keys that reach each screen of a new installation in the colour scheme,
// every answer taken by its default.
inline constexpr std::string_view kToDistributionDrive = "<Enter><Enter><Enter>";
inline constexpr std::string_view kToHardDiskDrive = "<Enter><Enter><Enter><Enter>";
inline constexpr std::string_view kToDirectoryName = "<Enter><Enter><Enter><Enter>C";

// A PC for whole runs: A: a floppy drive with three disk folders, C: an
// empty fixed disk. The disks hold one archive each, whose content is no
// archive at all, or with realArchives the whole distribution set.
class TestPc {
  TempDir dir_;  // first: the paths below are made from it

 public:
  explicit TestPc(bool realArchives = false);
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path disk1, disk2, disk3, driveC;

  // --floppy A=... --hdd C=... --snap-dir ...
  std::vector<std::string> Arguments() const;
  RunResult Run(const std::string& keys, const std::vector<std::string>& extra = {}) const;
  // The screen written by <Snap name>.
  ScreenFile Snap(const std::string& name) const;
};

// A screen as the texts of a step list leave it: blanks in one attribute,
// then texts put on it; a text past column 80 goes on at column 1 below.
class ExpectedScreen {
 public:
  explicit ExpectedScreen(int attribute);
  // Texts are UTF-8 (the box characters as their glyphs).
  ExpectedScreen& Put(int row, int column, std::string_view text, int attribute);
  ExpectedScreen& Blank(int row, int column, int length, int attribute);
  ExpectedScreen& Cursor(int row, int column);
  // The screen PC users see before the installer starts.
  static ExpectedScreen DosPrompt();

  // Every cell and the cursor; names the first cells that differ.
  ::testing::AssertionResult Matches(const ScreenFile& screen) const;

 private:
  std::vector<std::vector<std::string>> glyphs_;  // [row][column], 1-based minus 1
  std::vector<std::vector<int>> attributes_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
};

// The two forms of the screen frame, in the scheme's reverse video.
void PutTitleBlock(ExpectedScreen& screen, Scheme scheme);
void PutWarningBox(ExpectedScreen& screen, Scheme scheme);
// A cleared screen with its frame.
ExpectedScreen FramedScreen(Scheme scheme, bool upgrade);

// The screens of a new installation (or an upgrade) up to the directory
// entry, in the colour scheme, with A: the distribution drive and C: chosen.
ExpectedScreen DistributionDriveScreen(bool upgrade);
ExpectedScreen HardDiskDriveScreen(bool upgrade);
ExpectedScreen DirectoryNameScreen(bool upgrade);

// The failure ending at row, column and the end screen after it.
void PutFailureEnding(ExpectedScreen& screen, Scheme scheme, int row, int column);

// One text and its attribute at a row and column.
::testing::AssertionResult CellsAre(const ScreenFile& screen, int row, int column, std::string_view text,
                                    int attribute);

}  // namespace kt::test
