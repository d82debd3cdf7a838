// Help width and wrapping, and the unknown option's message.
#include "app/command_line_habits.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace kt::app {
namespace {

constexpr int kNarrowest = 40;
constexpr int kDefaultWidth = 80;

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Where a continued line starts: an option's text column, else the indent.
std::size_t ContinuationIndent(std::string_view line, int width) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos) return 0;
  if (line[indent] == '-') {
    std::size_t gap = line.find("  ", indent);
    if (gap != std::string_view::npos) {
      std::size_t text = line.find_first_not_of(' ', gap);
      if (text != std::string_view::npos && text <= static_cast<std::size_t>(width) / 2) return text;
    }
    return indent + 4;
  }
  return indent;
}

void WrapLine(std::string line, int width, std::string& out) {
  const auto limit = static_cast<std::size_t>(width);
  const std::size_t indent = ContinuationIndent(line, width);
  std::size_t floor = line.find_first_not_of(' ');
  while (line.size() > limit && floor != std::string::npos) {
    std::size_t cut = line.rfind(' ', limit);
    // A word longer than the room is left whole.
    if (cut == std::string::npos || cut < floor) cut = line.find(' ', limit);
    if (cut == std::string::npos) break;
    std::size_t headEnd = line.find_last_not_of(' ', cut);
    std::size_t next = line.find_first_not_of(' ', cut);
    out.append(line, 0, headEnd == std::string::npos ? 0 : headEnd + 1);
    out.push_back('\n');
    if (next == std::string::npos) return;
    line = std::string(indent, ' ') + line.substr(next);
    floor = indent;
  }
  out.append(line);
  out.push_back('\n');
}

}  // namespace

int HelpWidth() {
  if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
    int given = std::atoi(columns);
    if (given > 0) return std::max(given, kNarrowest);
  }
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<int>(size.ws_col, kNarrowest);
  return kDefaultWidth;
}

std::string WrapText(std::string_view text, int width) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ended || !line.empty()) WrapLine(std::string(line), width, out);
    start = end + 1;
  }
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

std::string ClosestOption(std::string_view given, const std::vector<std::string>& known) {
  given = given.substr(0, given.find('='));
  // A name begun and not finished, when only one begins so.
  std::string begun;
  int begunCount = 0;
  for (const auto& name : known)
    if (given.size() >= 4 && name.size() > given.size() && name.starts_with(given)) {
      begun = name;
      ++begunCount;
    }
  if (begunCount == 1) return begun;
  if (begunCount > 1) return {};
  std::string best;
  std::size_t bestDistance = 3;
  bool tie = false;
  for (const auto& name : known) {
    std::size_t distance = EditDistance(given, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  return tie ? std::string() : best;
}

std::string UnrecognizedOption(std::string_view program, std::string_view given,
                               const std::vector<std::string>& known) {
  std::string text = std::string(program) + ": unrecognized option '" + std::string(given) + "'";
  if (std::string near = ClosestOption(given, known); !near.empty()) text += "; did you mean " + near + "?";
  text += "\nTry '" + std::string(program) + " --help' for more information.\n";
  return text;
}

}  // namespace kt::app
