// The paths an output file may not take; see output_paths.h.
#include "app/output_paths.h"

#include <sys/stat.h>

#include <filesystem>

namespace kt::app {
namespace {

namespace fs = std::filesystem;

// The absolute path with every link and ".." resolved as far as it exists.
std::string Resolved(const std::string& path) {
  // The second call reuses the error code, and weakly_canonical accepts a path whose last parts do
  // not exist yet, as an output file's usually do not.
  std::error_code failed;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, failed), failed);
  // When the links cannot be followed, for instance because they form a loop, the path is only
  // tidied as text: ".." removes the name before it, and links stay in place.
  return failed ? fs::absolute(path).lexically_normal().string() : resolved.string();
}

std::string DriveName(char letter) { return std::string{letter, ':'}; }

}  // namespace

// Gives each disk, image or folder of each drive an entry of its own, worded so that Problem can
// put "would write over" or "would write into" in front of it.
ProtectedPaths::ProtectedPaths(const platform::MachineDescription& machine, const std::string& keyScript) {
  using Kind = platform::DriveDescription::Kind;
  for (const auto& drive : machine.drives) {
    const std::string letter = DriveName(drive.letter);
    for (std::size_t k = 0; k < drive.folders.size(); ++k) {
      const std::string& path = drive.folders[k];
      std::error_code failed;
      const bool folder = fs::is_directory(path, failed);
      std::string what;
      // A floppy drive with several disks tells them apart by number, counted from 1: index 1 of
      // drive A with b.img becomes "disk 2 of drive A: (b.img)".
      if (drive.kind == Kind::Floppy && drive.folders.size() > 1) {
        what = "disk " + std::to_string(k + 1) + " of drive " + letter + " (" + path + ")";
      } else {
        const char* kind = folder                      ? "folder"
                           : drive.kind == Kind::Fixed ? "image"
                           : drive.kind == Kind::Cdrom ? "disc"
                                                       : "disk";
        what = "drive " + letter + "'s " + kind + " " + path;
      }
      Add(path, what);
      // A hard-disk image's journal lies beside the file itself.
      if (!folder && drive.kind == Kind::Fixed)
        AddName(Resolved(path) + "-journal", "the journal of " + what);
    }
  }
  // A key script named "-" is standard input, so there is no file to protect.
  if (!keyScript.empty() && keyScript != "-") Add(keyScript, "the key script " + keyScript);
}

// Keeps two identities: the resolved name, which also protects a path that does not exist yet, and
// device with inode, which recognise an existing file under another name. stat follows links, so
// they are those of the target.
void ProtectedPaths::Add(const std::string& path, const std::string& what) {
  Entry entry;
  entry.what = what;
  entry.resolved = Resolved(path);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    entry.known = true;
    entry.folder = S_ISDIR(info.st_mode);
    entry.dev = info.st_dev;
    entry.ino = info.st_ino;
  }
  entries_.push_back(std::move(entry));
}

// Takes a name that is already resolved. A journal may not exist yet; then the name alone protects
// it, and known stays false.
void ProtectedPaths::AddName(const std::string& resolved, const std::string& what) {
  Entry entry;
  entry.what = what;
  entry.resolved = resolved;
  struct stat info {};
  if (stat(resolved.c_str(), &info) == 0) {
    entry.known = true;
    entry.dev = info.st_dev;
    entry.ino = info.st_ino;
  }
  entries_.push_back(std::move(entry));
}

std::string ProtectedPaths::Problem(const std::string& path) const {
  // An inode number is unique only within its device, so both must agree; without known, the zeros
  // of an entry for a missing file would be compared.
  auto same = [](const Entry& entry, const struct stat& info) {
    return entry.known && entry.dev == info.st_dev && entry.ino == info.st_ino;
  };
  // The file itself, by what it is and by where its name leads.
  const std::string resolved = Resolved(path);
  struct stat info {};
  bool exists = stat(path.c_str(), &info) == 0;
  // The whole list is searched for the file itself before any parent folder is looked at, so
  // "would write over" wins when both would apply.
  for (const Entry& entry : entries_)
    if (entry.resolved == resolved || (exists && same(entry, info))) return "would write over " + entry.what;
  // A file in a drive's folder, at any depth: a bind mount or a link leads
  // there as well as the folder's own name.
  for (fs::path up = fs::path(resolved).parent_path();; up = up.parent_path()) {
    struct stat folder {};
    for (const Entry& entry : entries_) {
      if (!entry.folder) continue;
      // With /pc/c as a drive's folder, /pc/c/DOS/out.txt is tried as /pc/c/DOS and then /pc/c,
      // which matches.
      if (up.string() == entry.resolved || (stat(up.c_str(), &folder) == 0 && same(entry, folder)))
        return "would write into " + entry.what;
    }
    // The root is its own parent, so the climb ends here, after the root has been checked too.
    if (up == up.parent_path()) break;
  }
  return "";
}

std::string OutputOptionProblem(const ProtectedPaths& paths, const Options& options) {
  const std::pair<const char*, const std::optional<std::string>&> outputs[] = {
      {"--screen", options.screenFile}, {"--record", options.recordFile}};
  for (const auto& [name, path] : outputs) {
    if (!path) continue;
    // The advice is chosen by how Problem's text begins, so a change to the words "would write
    // into" there has to be made here as well.
    if (std::string problem = paths.Problem(*path); !problem.empty())
      return std::string(name) + " " + *path + ": " + problem +
             (problem.rfind("would write into", 0) == 0 ? "; name a file outside it"
                                                        : "; name a file of its own");
  }
  return "";
}

std::string SnapProblem(const ProtectedPaths& paths, const platform::KeyScript& script,
                        const std::string& snapDir) {
  using Kind = platform::KeyScriptItem::Kind;
  // The loop has no step of its own: Next moves the position on past the item it returns.
  for (std::size_t at = 0; at < script.end();) {
    platform::KeyScriptItem item = script.Next(at);
    if (item.kind != Kind::Snap) continue;
    // Where the script's front end writes it.
    std::string file =
        ((snapDir.empty() ? fs::path(".") : fs::path(snapDir)) / (item.name + ".txt")).string();
    if (std::string problem = paths.Problem(file); !problem.empty())
      return "Snap " + item.name + " (" + file + ") " + problem + "; give --snap-dir a folder of its own";
  }
  return "";
}

}  // namespace kt::app
