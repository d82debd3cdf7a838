// DOS paths: the current drive and each drive's current directory, and how
// a path given to DOS resolves against them. Pure: touches no disk.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt::platform {

struct DosPath {
  char drive = 'C';
  std::vector<std::string> components;  // DOS names below the root, in order

  bool IsRoot() const { return components.empty(); }
  DosPath Parent() const;
  DosPath Child(const std::string& name) const;
  // "C:\KT\DATA"; the root is "C:\".
  std::string ToString() const;
  bool operator==(const DosPath&) const = default;
};

class DosPathState {
 public:
  explicit DosPathState(char currentDrive) : currentDrive_(currentDrive) {}

  char CurrentDrive() const { return currentDrive_; }
  void SetCurrentDrive(char drive) { currentDrive_ = drive; }
  // The root until a directory is made current on that drive.
  std::vector<std::string> CurrentDirectory(char drive) const;
  void SetCurrentDirectory(char drive, std::vector<std::string> components);

  // A path without a drive is on the current drive; without a leading
  // backslash (or slash) it starts at that drive's current directory; "."
  // stays, ".." goes up but never above the root; a trailing backslash is
  // allowed. Empty when a part is no valid DOS name (wildcards included),
  // a drive prefix is malformed, or two separators meet. "" and "X:" name
  // the current directory.
  std::optional<DosPath> Resolve(std::string_view path) const;

 private:
  char currentDrive_;
  std::map<char, std::vector<std::string>> currentDirectories_;
};

// A search pattern cut into the directory it searches and the name pattern
// within it. "X:", a trailing backslash, "." and ".." search for "*.*".
struct PatternParts {
  std::string directory;
  std::string name;
};
PatternParts SplitPattern(std::string_view pattern);

// The drive letter of a leading "X:" in upper case, or 0.
char DrivePrefix(std::string_view path);

}  // namespace kt::platform
