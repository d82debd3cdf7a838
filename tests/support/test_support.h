// Helpers for tests that run the real program: fixture folders on the host,
// a run of build/kt-install with a key script, and its screen file read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kt::test {

// Bytes that do not compress, the same for the same seed.
std::string NoiseOf(std::size_t size, std::uint32_t seed);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// A screen file: 25 rows of 80 glyphs (UTF-8), 25 rows of attribute hex, cursor.
struct ScreenFile {
  std::vector<std::string> rows;        // UTF-8, 80 glyphs each
  std::vector<std::string> attributes;  // 160 hex digits each
  int cursorRow = 0;
  int cursorColumn = 0;

  // Text of row (1-25), columns first..first+length-1 (1-based, in glyphs).
  std::string Text(int row, int column, int length) const;
  // Attribute byte of one cell.
  int Attribute(int row, int column) const;
  // Every cell of the run has this attribute.
  bool AttributesAre(int row, int column, int length, int attribute) const;
};
ScreenFile ParseScreenFile(const std::string& content);

struct RunResult {
  int exitStatus = -1;
  std::string standardOutput;  // the closing line
  std::string standardError;
  ScreenFile screen;  // the screen at the end of the run
  std::string screenText;
};

// Runs build/kt-install with the arguments, the key script (written to a
// file) and --screen; waits for it.
RunResult RunKtInstall(const std::vector<std::string>& arguments, const std::string& keys,
                       const std::filesystem::path& workDir);

}  // namespace kt::test
