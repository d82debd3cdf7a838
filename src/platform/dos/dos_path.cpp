// DOS paths: resolution against the current drive and directories.
#include "platform/dos/dos_path.h"

#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath DosPath::Parent() const {
  DosPath parent = *this;
  if (!parent.components.empty()) parent.components.pop_back();
  return parent;
}

DosPath DosPath::Child(const std::string& name) const {
  DosPath child = *this;
  child.components.push_back(name);
  return child;
}

std::string DosPath::ToString() const {
  std::string text{drive, ':'};
  if (components.empty()) return text + "\\";
  for (const auto& component : components) text += "\\" + component;
  return text;
}

char DrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return letter;
  return 0;
}

std::vector<std::string> DosPathState::CurrentDirectory(char drive) const {
  auto found = currentDirectories_.find(drive);
  return found == currentDirectories_.end() ? std::vector<std::string>{} : found->second;
}

void DosPathState::SetCurrentDirectory(char drive, std::vector<std::string> components) {
  currentDirectories_[drive] = std::move(components);
}

std::optional<DosPath> DosPathState::Resolve(std::string_view path) const {
  DosPath resolved;
  resolved.drive = currentDrive_;
  if (char drive = DrivePrefix(path)) {
    resolved.drive = drive;
    path.remove_prefix(2);
  } else if (path.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!path.empty() && IsSeparator(path.front())) {
    path.remove_prefix(1);
  } else {
    resolved.components = CurrentDirectory(resolved.drive);
  }
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(0, end);
    bool last = end >= path.size() - 1;  // nothing or one separator follows
    if (part.empty()) return std::nullopt;
    if (part == "..") {
      if (!resolved.components.empty()) resolved.components.pop_back();
    } else if (part != ".") {
      auto name = ToDosName(part);
      if (!name) return std::nullopt;
      resolved.components.push_back(*name);
    }
    path.remove_prefix(last ? path.size() : end + 1);
  }
  return resolved;
}

PatternParts SplitPattern(std::string_view pattern) {
  std::size_t start = DrivePrefix(pattern) ? 2 : 0;
  std::size_t cut = start;
  for (std::size_t k = start; k < pattern.size(); ++k) {
    if (IsSeparator(pattern[k])) cut = k + 1;
  }
  PatternParts parts{std::string(pattern.substr(0, cut)), std::string(pattern.substr(cut))};
  if (parts.name.empty()) {
    parts.name = "*.*";
  } else if (parts.name == "." || parts.name == "..") {
    parts.directory = std::string(pattern);
    parts.name = "*.*";
  }
  return parts;
}

}  // namespace kt::platform
