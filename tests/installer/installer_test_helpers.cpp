// Shared helpers of the whole-run tests.
#include "installer/installer_test_helpers.h"

#include <sstream>

#include "support/fixture_distribution.h"

namespace kt::test {
namespace fs = std::filesystem;

namespace {

// Splits UTF-8 text into its glyphs.
std::vector<std::string> Glyphs(std::string_view text) {
  std::vector<std::string> glyphs;
  for (size_t k = 0; k < text.size();) {
    // Bytes of the form 10xxxxxx continue a glyph, so they are taken along with the lead byte. The
    // three bytes of "═" become one glyph and fill one screen cell.
    size_t end = k + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    glyphs.emplace_back(text.substr(k, end - k));
    k = end;
  }
  return glyphs;
}

// Takes a string and not a char because a box character is several bytes long.
std::string Repeat(std::string_view glyph, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += glyph;
  return out;
}

}  // namespace

TestPc::TestPc(bool realArchives)
    : disk1(dir_ / "DISK1"), disk2(dir_ / "DISK2"), disk3(dir_ / "DISK3"), driveC(dir_ / "C") {
  if (realArchives) {
    MakeDistributionSet(root());
  } else {
    // Plain text under the archive names is enough for runs that end before anything is expanded.
    WriteFile(disk1 / "KESTALY1.EXE", "disk 1");
    WriteFile(disk2 / "KESTALY2.EXE", "disk 2");
    WriteFile(disk3 / "KESTALY3.EXE", "disk 3");
  }
  fs::create_directories(driveC);
}

std::vector<std::string> TestPc::Arguments() const {
  return {"--floppy",   "A=" + disk1.string() + "," + disk2.string() + "," + disk3.string(),
          "--hdd",      "C=" + driveC.string(),
          "--snap-dir", root().string()};
}

RunResult TestPc::Run(const std::string& keys, const std::vector<std::string>& extra) const {
  std::vector<std::string> arguments = Arguments();
  // The extra arguments go after the standard ones, so a test can add to the drives and the
  // snapshot folder but not remove them.
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunKtInstall(arguments, keys, root());
}

ScreenFile TestPc::Snap(const std::string& name) const {
  return ParseScreenFile(ReadFile(root() / (name + ".txt")));
}

// Starts with 25 rows of 80 blanks, all in one attribute, as a cleared screen would be.
ExpectedScreen::ExpectedScreen(int attribute)
    : glyphs_(25, std::vector<std::string>(80, " ")), attributes_(25, std::vector<int>(80, attribute)) {}

ExpectedScreen& ExpectedScreen::Put(int row, int column, std::string_view text, int attribute) {
  for (const std::string& glyph : Glyphs(text)) {
    // The wrap is checked before a glyph is placed, so a text that ends exactly in column 80
    // leaves the next row alone. Four glyphs put at column 79 fill columns 79 and 80, then columns
    // 1 and 2 of the row below. Running past row 25 makes at() throw.
    if (column > 80) {
      ++row;
      column = 1;
    }
    glyphs_.at(row - 1).at(column - 1) = glyph;
    attributes_.at(row - 1).at(column - 1) = attribute;
    ++column;
  }
  return *this;
}

ExpectedScreen& ExpectedScreen::Blank(int row, int column, int length, int attribute) {
  // Blanks replace whatever stood there, glyph and attribute both, so a Blank after a Put wipes
  // the text under it.
  return Put(row, column, std::string(length, ' '), attribute);
}

ExpectedScreen& ExpectedScreen::Cursor(int row, int column) {
  // Put and Blank leave the cursor alone. An expected screen has to set it here, and the last call
  // wins.
  cursorRow_ = row;
  cursorColumn_ = column;
  return *this;
}

ExpectedScreen ExpectedScreen::DosPrompt() {
  ExpectedScreen screen(0x07);
  screen.Put(1, 1, "A:\\>INSTALL", 0x07).Cursor(2, 1);
  return screen;
}

::testing::AssertionResult ExpectedScreen::Matches(const ScreenFile& screen) const {
  // The loops below read 25 rows, so a screen of another size is turned away first.
  if (screen.rows.size() != 25) return ::testing::AssertionFailure() << "no screen was written";
  std::ostringstream differences;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::string& glyph = glyphs_[row - 1][column - 1];
      int attribute = attributes_[row - 1][column - 1];
      std::string seen = screen.Text(row, column, 1);
      int seenAttribute = screen.Attribute(row, column);
      if (seen == glyph && seenAttribute == attribute) continue;
      // Differences beyond the eighth are still counted but no longer listed, which keeps the
      // message readable when a whole screen is off.
      if (++count <= 8)
        differences << "\n  row " << row << ", column " << column << ": expected '" << glyph << "' "
                    << std::hex << attribute << ", seen '" << seen << "' " << seenAttribute << std::dec;
    }
  }
  // The cursor adds to the text but not to count. A misplaced cursor therefore fails the match
  // even when all 2000 cells agree.
  if (screen.cursorRow != cursorRow_ || screen.cursorColumn != cursorColumn_)
    differences << "\n  cursor: expected " << cursorRow_ << "," << cursorColumn_ << ", seen "
                << screen.cursorRow << "," << screen.cursorColumn;
  std::string text = differences.str();
  // Success is judged by the text and not by count, because only the text covers both cells and
  // cursor.
  if (text.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << count << " cells differ:" << text << "\nscreen:\n";
  for (const std::string& row : screen.rows) failure << row << "\n";
  return failure;
}

void PutTitleBlock(ExpectedScreen& screen, Scheme scheme) {
  // The block is 33 cells wide, columns 25 to 57 on rows 3 to 7. The two titles carry their own
  // padding to that width, so a changed title must keep 33 characters.
  screen.Blank(3, 25, 33, scheme.reverse)
      .Put(4, 25, "       KESTREL  TALLYBOOK        ", scheme.reverse)
      .Blank(5, 25, 33, scheme.reverse)
      .Put(6, 25, "      INSTALLATION PROGRAM       ", scheme.reverse)
      .Blank(7, 25, 33, scheme.reverse);
}

void PutWarningBox(ExpectedScreen& screen, Scheme scheme) {
  // 55 bars, two corners and a blank on either side make 59 cells, columns 12 to 70. The text rows
  // between have the same width, which keeps the right edge straight.
  const std::string bars = Repeat("═", 55);
  screen.Put(2, 12, " ╔" + bars + "╗ ", scheme.reverse)
      .Put(3, 12, " ║                  ****  WARNING  ****                  ║ ", scheme.reverse)
      .Put(4, 12, " ║   YOU ARE  USING  INSTALL TO UPGRADE FROM AN EARLIER  ║ ", scheme.reverse)
      .Put(5, 12, " ║   VERSION OF KESTREL TALLYBOOK  (Ver 2.x OR Ver 3.x)  ║ ", scheme.reverse)
      .Put(6, 12, " ║   New users should ANSWER NO to the UPGRADE question  ║ ", scheme.reverse)
      .Put(7, 12, " ╚" + bars + "╝ ", scheme.reverse);
}

ExpectedScreen FramedScreen(Scheme scheme, bool upgrade) {
  ExpectedScreen screen(scheme.normal);
  if (upgrade)
    PutWarningBox(screen, scheme);
  else
    PutTitleBlock(screen, scheme);
  return screen;
}

namespace {
constexpr const char* kDistributionQuestion =
    "Which drive contains the DISTRIBUTION disk (A, B, C, D, E)  [A] ";
}  // namespace

ExpectedScreen DistributionDriveScreen(bool upgrade) {
  const Scheme s = kColourScheme;
  ExpectedScreen screen = FramedScreen(s, upgrade);
  // The question has 64 characters and so fills columns 10 to 73. The reverse-video answer cell
  // follows in column 74, with the cursor just after it.
  screen.Put(9, 10, kDistributionQuestion, s.normal).Blank(9, 74, 1, s.reverse).Cursor(9, 75);
  return screen;
}

ExpectedScreen HardDiskDriveScreen(bool upgrade) {
  const Scheme s = kColourScheme;
  ExpectedScreen screen = FramedScreen(s, upgrade);
  // The accepted answer is put right behind the question, so "A:" covers columns 74 and 75 in the
  // normal attribute and the reverse cell of the previous screen is gone. Both forms of the drive
  // question are 62 characters long, which is why one answer cell in column 72 serves new
  // installations and upgrades alike.
  screen.Put(9, 10, std::string(kDistributionQuestion) + "A:", s.normal)
      .Put(11, 10,
           upgrade ? "Which DRIVE contains the earlier VERSION of KT (C, D, E, F, G)"
                   : "On which HARD DISK DRIVE will KT be installed (C, D, E, F, G) ",
           s.normal)
      .Put(12, 10, " Press ESC to EXIT ", s.reverse)
      .Blank(11, 72, 1, s.reverse)
      .Cursor(11, 73);
  return screen;
}

ExpectedScreen DirectoryNameScreen(bool upgrade) {
  const Scheme s = kColourScheme;
  ExpectedScreen screen = HardDiskDriveScreen(upgrade);
  // The confirmation is 23 cells long and starts where the 19-cell ESC hint started, so it covers
  // the hint completely.
  screen.Put(12, 10, " You selected drive C: ", s.reverse);
  // The entry line moves with the text above it: four lines of advice on rows 13 to 16 push it to
  // row 17, while the single upgrade line on row 14 leaves it on row 16.
  int inputRow = 17;
  if (upgrade) {
    inputRow = 16;
    screen.Put(14, 10, "Enter DIRECTORY name where the previous version of KT was installed", s.normal);
  } else {
    screen.Put(13, 10, "For file organization, I recommend the program be installed in", s.normal)
        .Put(14, 10, "its own subdirectory on the C: drive. The default name for the", s.normal)
        .Put(15, 10, "directory is `\\KT' although you may assign any name you desire", s.normal)
        .Put(16, 10, "Directory name examples:      \\KT  or  \\MONEY\\KT  or  \\ANYNAME", s.normal);
  }
  // The label takes columns 10 to 46. The entry field after it is 25 cells, the default name and
  // 22 blanks, and the cursor waits on its first character.
  screen.Put(inputRow, 10, "Enter a name for the sub-directory   ", s.normal)
      .Put(inputRow, 47, "\\KT" + std::string(22, ' '), s.reverse)
      .Cursor(inputRow, 47);
  return screen;
}

void PutFailureEnding(ExpectedScreen& screen, Scheme scheme, int row, int column) {
  // Only the message moves with the place of the failure; the two closing lines stay on rows 22
  // and 23. The texts go over the screen as it stands, so call this last: it also sets the cursor
  // to the top left corner.
  screen.Put(row, column, " Program installation was ** NOT ** successful ", scheme.reverse)
      .Put(22, 28, " --==> END OF INSTALL <==-- ", scheme.reverse)
      .Put(23, 29, " Press any key to EXIT !! ", scheme.reverse)
      .Cursor(1, 1);
}

::testing::AssertionResult CellsAre(const ScreenFile& screen, int row, int column, std::string_view text,
                                    int attribute) {
  if (screen.rows.size() != 25) return ::testing::AssertionFailure() << "no screen was written";
  // Counted in glyphs and not bytes, since one glyph is one cell.
  int length = static_cast<int>(Glyphs(text).size());
  std::string seen = screen.Text(row, column, length);
  if (seen != text)
    return ::testing::AssertionFailure()
           << "row " << row << ", column " << column << ": expected '" << text << "', seen '" << seen << "'";
  // Attributes are looked at only once the text agrees, and the first wrong cell ends the check.
  for (int k = 0; k < length; ++k)
    if (screen.Attribute(row, column + k) != attribute)
      return ::testing::AssertionFailure()
             << "row " << row << ", column " << column + k << ": attribute " << std::hex
             << screen.Attribute(row, column + k) << ", expected " << attribute;
  return ::testing::AssertionSuccess();
}

}  // namespace kt::test
