// Running the real program from tests.
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kt::test {

std::string NoiseOf(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kt-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only fixtures must not survive their test.
  for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

namespace {

// Byte offset of the glyph with the 1-based index column in a UTF-8 row.
size_t GlyphOffset(const std::string& row, int column) {
  size_t offset = 0;
  for (int k = 1; k < column && offset < row.size(); ++k) {
    ++offset;
    while (offset < row.size() && (static_cast<unsigned char>(row[offset]) & 0xC0) == 0x80) ++offset;
  }
  return offset;
}

}  // namespace

std::string ScreenFile::Text(int row, int column, int length) const {
  const std::string& line = rows.at(row - 1);
  size_t begin = GlyphOffset(line, column);
  size_t end = GlyphOffset(line, column + length);
  return line.substr(begin, end - begin);
}

int ScreenFile::Attribute(int row, int column) const {
  return std::stoi(attributes.at(row - 1).substr((column - 1) * 2, 2), nullptr, 16);
}

bool ScreenFile::AttributesAre(int row, int column, int length, int attribute) const {
  for (int k = 0; k < length; ++k)
    if (Attribute(row, column + k) != attribute) return false;
  return true;
}

ScreenFile ParseScreenFile(const std::string& content) {
  ScreenFile screen;
  std::istringstream in(content);
  std::string line;
  for (int k = 0; k < 25 && std::getline(in, line); ++k) screen.rows.push_back(line);
  for (int k = 0; k < 25 && std::getline(in, line); ++k) screen.attributes.push_back(line);
  if (std::getline(in, line)) {
    std::istringstream cursor(line);
    std::string word;
    cursor >> word >> screen.cursorRow >> screen.cursorColumn;
  }
  if (screen.rows.size() != 25 || screen.attributes.size() != 25)
    throw std::runtime_error("malformed screen file");
  return screen;
}

RunResult RunKtInstall(const std::vector<std::string>& arguments, const std::string& keys,
                       const fs::path& workDir) {
  static int counter = 0;
  ++counter;
  fs::path keyFile = workDir / ("keys-" + std::to_string(counter) + ".txt");
  fs::path screenFile = workDir / ("screen-" + std::to_string(counter) + ".txt");
  fs::path errorFile = workDir / ("stderr-" + std::to_string(counter) + ".txt");
  fs::path outputFile = workDir / ("stdout-" + std::to_string(counter) + ".txt");
  WriteFile(keyFile, keys);
  fs::remove(screenFile);

  pid_t child = fork();
  if (child == 0) {
    std::vector<std::string> all = {KT_INSTALL_BINARY, "--keys", keyFile.string(), "--screen",
                                    screenFile.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    FILE* err = freopen(errorFile.c_str(), "w", stderr);
    FILE* out = freopen(outputFile.c_str(), "w", stdout);
    (void)err;
    (void)out;
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.standardError = ReadFile(errorFile);
  result.standardOutput = ReadFile(outputFile);
  if (fs::exists(screenFile)) {
    result.screenText = ReadFile(screenFile);
    result.screen = ParseScreenFile(result.screenText);
  }
  return result;
}

}  // namespace kt::test
