// kt-screen-to-svg: draws a screen file (25 rows of glyphs, 25 rows of
// attribute hex, "cursor R C") as an SVG picture of the PC's text screen.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// A cell is 10x19 pixels. At 16.6 pixels the glyphs of DejaVu Sans Mono are
// 10 wide by themselves (renderers without textLength keep the columns) and
// its box glyphs a little more than the cell high, so the frames join.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 19;
constexpr const char* kFontSize = "16.6";
constexpr int kBaseline = 15;  // from the cell's top
constexpr const char* kFontFamily = "DejaVu Sans Mono, Menlo, Consolas, monospace";

// Indexed by the attribute's colour numbers: foregrounds use all 16, backgrounds only the first
// eight.
constexpr const char* kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// Bad input. main puts the screen file's name before the message, so the texts read on from it:
// "has no cursor line".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Cell {
  char32_t glyph = U' ';
  int foreground = 7;
  int background = 0;
};

// Cells are indexed from 0, but the cursor's row and column count from 1 as in the file, which
// frees 0 to mean none.
struct Picture {
  Cell cells[kRows][kColumns];
  int cursorRow = 0;  // 0: no cursor drawn
  int cursorColumn = 0;
};

// Turns one line into code points, so that the caller can count glyphs rather than bytes. E2 94 80
// gives the single glyph U+2500.
std::vector<char32_t> DecodeUtf8(std::string_view text, int line) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits tell how many bytes follow; -1 marks a byte that cannot begin a
    // character, such as a stray continuation byte.
    int extra = byte < 0x80 ? 0 : (byte >> 5) == 6 ? 1 : (byte >> 4) == 14 ? 2 : (byte >> 3) == 30 ? 3 : -1;
    // Also refuses a character cut off by the end of the line, so the loop below never reads past
    // the text.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
      throw Failure("line " + std::to_string(line) + ": not UTF-8");
    // The mask drops the length bits: 0x1F, 0x0F or 0x07 for one, two or three following bytes.
    // For E2 it leaves 2, and the next two bytes extend that to 0x94 and then 0x2500.
    char32_t value = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) throw Failure("line " + std::to_string(line) + ": not UTF-8");
      value = (value << 6) | (next & 0x3F);
    }
    out.push_back(value);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// The line number serves only the error message.
int HexDigit(char c, int line) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw Failure("line " + std::to_string(line) + ": not a hex digit");
}

// The cursor line may end in "hidden"; then no cursor is drawn.
Picture ReadScreenFile(std::istream& in, bool drawCursor) {
  Picture picture;
  std::string text;
  int line = 0;
  for (int row = 0; row < kRows; ++row) {
    if (!std::getline(in, text)) throw Failure("has fewer than 25 rows of glyphs");
    std::vector<char32_t> glyphs = DecodeUtf8(text, ++line);
    // Short rows are not padded. getline leaves a carriage return in the text, where it counts as
    // a glyph, so a row of 80 with a CRLF ending is refused.
    if (glyphs.size() != kColumns) throw Failure("line " + std::to_string(line) + ": not 80 glyphs");
    for (int column = 0; column < kColumns; ++column) picture.cells[row][column].glyph = glyphs[column];
  }
  for (int row = 0; row < kRows; ++row) {
    if (!std::getline(in, text)) throw Failure("has fewer than 25 rows of attributes");
    ++line;
    // Must come before the loop, which indexes the text without further checks.
    if (text.size() != 2 * kColumns) throw Failure("line " + std::to_string(line) + ": not 160 hex digits");
    for (int column = 0; column < kColumns; ++column) {
      // Two digits per cell, background first: "1F" is 31, which gives foreground 15 and
      // background 1.
      int attribute = HexDigit(text[2 * column], line) * 16 + HexDigit(text[2 * column + 1], line);
      // Bit 7 is blink, as the PC's text mode starts: the background has 8 colours.
      picture.cells[row][column].foreground = attribute & 0x0F;
      picture.cells[row][column].background = (attribute >> 4) & 0x07;
    }
  }
  std::string word, state;
  int row = 0, column = 0;
  if (!std::getline(in, text)) throw Failure("has no cursor line");
  std::istringstream cursor(text);
  // word must be compared as well, since any word followed by two numbers would parse.
  if (!(cursor >> word >> row >> column) || word != "cursor")
    throw Failure("line " + std::to_string(line + 1) + ": not \"cursor R C\"");
  // The word is optional: without it state stays empty and the cursor is drawn.
  cursor >> state;
  // A position off the screen is no error; the picture just has no cursor. The check also keeps
  // RenderSvg's cell lookup within the array.
  if (drawCursor && state != "hidden" && row >= 1 && row <= kRows && column >= 1 && column <= kColumns) {
    picture.cursorRow = row;
    picture.cursorColumn = column;
  }
  return picture;
}

// The reverse of DecodeUtf8: the value's size picks the length, and U+2500 becomes E2 94 80 again.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Quotes can stay as they are, because glyphs are written only as element content, never inside an
// attribute.
void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    default: break;
  }
  // XML has no place for control characters; the PC shows them as blanks.
  AppendUtf8(out, c < 0x20 || c == 0x7F ? U' ' : c);
}

// Blanks show nothing but their background, so their foreground colour does not matter to
// AppendTextRuns.
bool IsBlank(char32_t c) { return c == U' ' || c == 0xA0 || c < 0x20; }

struct Rect {
  int row, column, width, height, colour;  // in cells, from 0
};

// Runs of one background colour per row, each stacked onto an equal run of
// the row above; the most common colour is left to the backdrop.
std::vector<Rect> BackgroundRects(const Picture& picture, int backdrop) {
  // open holds the rectangles that reach down to the row above and may still grow; done holds
  // those that ended earlier.
  std::vector<Rect> done, open;
  for (int row = 0; row < kRows; ++row) {
    std::vector<Rect> runs;
    for (int column = 0; column < kColumns;) {
      int colour = picture.cells[row][column].background;
      int end = column;
      while (end < kColumns && picture.cells[row][end].background == colour) ++end;
      if (colour != backdrop) runs.push_back({row, column, end - column, 1, colour});
      column = end;
    }
    std::vector<Rect> next;
    for (Rect run : runs) {
      for (Rect& above : open) {
        // Column, width and colour must all agree, or the result would not be a rectangle. A run
        // of 20 cells from column 10 that repeats on rows 3 to 5 ends up as one Rect with row 3
        // and height 3.
        if (above.height > 0 && above.column == run.column && above.width == run.width &&
            above.colour == run.colour) {
          run.row = above.row;
          run.height = above.height + 1;
          above.height = 0;  // carried on by run
          break;
        }
      }
      next.push_back(run);
    }
    // Whatever no run of this row carried on is finished.
    for (const Rect& above : open)
      if (above.height > 0) done.push_back(above);
    open = std::move(next);
  }
  // Rectangles that touch the bottom row have no later row to close them.
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

// A tie goes to the lower colour number. ReadScreenFile masks backgrounds to three bits, which
// keeps the index below 8.
int MostCommonBackground(const Picture& picture) {
  int count[8] = {};
  for (const auto& row : picture.cells)
    for (const Cell& cell : row) ++count[cell.background];
  int best = 0;
  for (int colour = 1; colour < 8; ++colour)
    if (count[colour] > count[best]) best = colour;
  return best;
}

// One text element per run of glyphs in one colour; blanks inside a run
// belong to it, so that textLength keeps every glyph on its cell.
void AppendTextRuns(std::string& out, const Picture& picture, int row) {
  const Cell* cells = picture.cells[row];
  int column = 0;
  while (column < kColumns) {
    // A run never starts on a blank, so an empty row yields no text element.
    if (IsBlank(cells[column].glyph)) {
      ++column;
      continue;
    }
    int colour = cells[column].foreground;
    int end = column, last = column;
    // Only a visible glyph of another colour stops the run. last trails behind at the latest
    // visible glyph, so blanks at the end are dropped.
    while (end < kColumns && (IsBlank(cells[end].glyph) || cells[end].foreground == colour)) {
      if (!IsBlank(cells[end].glyph)) last = end;
      ++end;
    }
    // For "AB  C" in one colour from column 5, last is 9 and length 5, giving x 50 and textLength
    // 50.
    int length = last - column + 1;
    out += "<text x=\"" + std::to_string(column * kCellWidth) + "\" y=\"" +
           std::to_string(row * kCellHeight + kBaseline) + "\" fill=\"" + kPalette[colour] +
           "\" textLength=\"" + std::to_string(length * kCellWidth) + "\" lengthAdjust=\"spacingAndGlyphs\">";
    for (int k = column; k <= last; ++k) AppendEscaped(out, cells[k].glyph);
    out += "</text>\n";
    // last is at least column, so each pass moves on; trailing blanks are simply skipped again
    // above.
    column = last + 1;
  }
}

// SVG paints in document order, so the sequence matters: backdrop, background rectangles, text,
// then the cursor on top.
std::string RenderSvg(const Picture& picture) {
  const int width = kColumns * kCellWidth, height = kRows * kCellHeight;
  int backdrop = MostCommonBackground(picture);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\">\n";
  out += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
         kPalette[backdrop] + "\"/>\n";
  // Asks the renderer not to smooth edges, which could show as faint seams between touching
  // rectangles.
  out += "<g shape-rendering=\"crispEdges\">\n";
  for (const Rect& r : BackgroundRects(picture, backdrop))
    out += "<rect x=\"" + std::to_string(r.column * kCellWidth) + "\" y=\"" +
           std::to_string(r.row * kCellHeight) + "\" width=\"" + std::to_string(r.width * kCellWidth) +
           "\" height=\"" + std::to_string(r.height * kCellHeight) + "\" fill=\"" + kPalette[r.colour] +
           "\"/>\n";
  out += "</g>\n";
  // Without xml:space the blanks inside a run would collapse, and textLength would then stretch
  // the remaining glyphs off their cells.
  out += std::string("<g font-family=\"") + kFontFamily + "\" font-size=\"" + kFontSize +
         "\" xml:space=\"preserve\">\n";
  for (int row = 0; row < kRows; ++row) AppendTextRuns(out, picture, row);
  out += "</g>\n";
  if (picture.cursorRow > 0) {
    // The PC's cursor: two scan lines at the foot of the cell, in its colour.
    const Cell& under = picture.cells[picture.cursorRow - 1][picture.cursorColumn - 1];
    out += "<rect x=\"" + std::to_string((picture.cursorColumn - 1) * kCellWidth) + "\" y=\"" +
           std::to_string(picture.cursorRow * kCellHeight - 3) + "\" width=\"" + std::to_string(kCellWidth) +
           "\" height=\"2\" fill=\"" + kPalette[under.foreground] + "\" shape-rendering=\"crispEdges\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

int Usage() {
  std::cerr << "usage: kt-screen-to-svg [--no-cursor] SCREEN.txt OUT.svg\n"
               "Draws a screen file of kt-install (--screen, <Snap NAME>) as an SVG picture.\n"
               "--no-cursor leaves the cursor out, for a screen where it is hidden.\n";
  return 64;
}

}  // namespace

// Exits with 64 for a bad command line, 1 when reading or writing fails, and 0 on success.
int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool drawCursor = true;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--no-cursor")
      drawCursor = false;
    else if (arg.starts_with("-"))
      return Usage();
    else
      files.push_back(arg);
  }
  if (files.size() != 2) return Usage();
  try {
    std::ifstream in(files[0], std::ios::binary);
    if (!in) throw Failure("cannot be read");
    // The picture is complete before the output is opened, so a faulty screen file leaves an
    // existing OUT.svg untouched.
    std::string svg = RenderSvg(ReadScreenFile(in, drawCursor));
    std::ofstream out(files[1], std::ios::binary);
    out << svg;
    // Flushing here brings out errors still hidden in the buffer, such as a full disk. A failed
    // open is caught too, since the stream stays in its failed state.
    if (!out.flush()) {
      std::cerr << "kt-screen-to-svg: " << files[1] << ": cannot be written\n";
      return 1;
    }
  } catch (const Failure& failure) {
    std::cerr << "kt-screen-to-svg: " << files[0] << ": " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
