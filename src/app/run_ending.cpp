// The closing line of a run.
#include "app/run_ending.h"

#include <algorithm>
#include <map>

namespace kt::app {
namespace {

// Works in two halves: GatherEndingFacts reads the DOS work record, the installer's flags and the
// target directory into an EndingFacts, and EndingLine words those facts without touching the
// machine. The split lets the wording depend on plain values only. The small helpers above
// EndingLine build its parts: name lists, grouped losses, the place and the heading that says how
// the run stopped.
constexpr std::size_t kNamesShown = 3;
constexpr std::size_t kLostShown = 5;

// The match is case-sensitive and needs at least one character before the extension: "KT.EXE"
// passes, "kt.exe" and a bare ".EXE" do not.
bool IsArchiveName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0;
}

// "A, B, C and 4 more files" from at most shown names.
std::string NameList(const std::vector<std::string>& names, std::size_t shown, const char* noun) {
  std::string list;
  for (std::size_t k = 0; k < names.size() && k < shown; ++k) list += (k ? ", " : "") + names[k];
  if (names.size() > shown) list += " and " + std::to_string(names.size() - shown) + " more " + noun;
  return list;
}

// Files that failed the same way share one reason.
std::string LostList(const std::vector<LostFile>& lost) {
  // A vector, not a map, so the groups come out in the order in which each reason first appeared.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // "failed to copy (why)", names
  for (const auto& file : lost) {
    std::string how = (file.archive ? "not expanded whole (" : "failed to copy (") + file.problem + ")";
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == how; });
    // insert may move the storage, so the iterator it returns replaces the old one before the name
    // is added.
    if (group == groups.end()) group = groups.insert(groups.end(), {how, {}});
    group->second.push_back(file.name);
  }
  std::string text;
  for (const auto& [how, names] : groups)
    text += (text.empty() ? "" : "; ") + NameList(names, kLostShown, "files") + " " + how;
  return text;
}

std::string Where(const EndingFacts& facts) {
  return facts.targetHost.empty() ? facts.target : facts.target + " (" + facts.targetHost + ")";
}

std::string Heading(const EndingFacts& facts) {
  switch (facts.outcome) {
    case core::Outcome::Success:
    // EndingLine deals with Success before it asks for a heading, so this shared case serves
    // Failure in practice.
    case core::Outcome::Failure: return "Not installed";
    case core::Outcome::FatalStop:
      return "Stopped by DOS error " + std::to_string(facts.fatalCode) + " at pgm-ctr " +
             std::to_string(facts.fatalPosition);
    case core::Outcome::CtrlBreak: return "Broken off by Ctrl-Break";
    case core::Outcome::KeysUsedUp:
      return "Key script used up " +
             (facts.prompt.empty() ? std::string("at a key wait") : "at \"" + facts.prompt + "\"") +
             " (--screen FILE writes the whole screen)";
  }
  return "Not installed";
}

}  // namespace

std::string EndingLine(const EndingFacts& facts) {
  if (facts.outcome == core::Outcome::Success) {
    // A complete success whose host place is unknown gives an empty line.
    if (facts.lost.empty())
      return facts.targetHost.empty()
                 ? ""
                 : "Installed: " + facts.target + " is " + facts.targetHost +
                       (facts.readBack.empty() ? "" : ", read back with " + facts.readBack);
    return "Not complete: " + facts.target + (facts.targetHost.empty() ? "" : " is " + facts.targetHost) +
           ", but " + LostList(facts.lost) + (facts.lost.size() == 1 ? "; copy it" : "; copy them") +
           " from the distribution disks";
  }
  std::string line = Heading(facts) + ": ";
  // Reached when the run ended in another way after Stage 3000 had set succeeded, such as keys
  // running out at the final key wait. The heading still names that ending, but the rest reports a
  // finished installation.
  if (facts.succeeded) {
    line += "the installation is complete: " + facts.target +
            (facts.targetHost.empty() ? "" : " is " + facts.targetHost);
    if (!facts.lost.empty()) line += ", but " + LostList(facts.lost);
    return line;
  }
  if (facts.target.empty()) {
    line += "nothing was copied";
  } else if (facts.held.empty() && facts.notExpanded.empty()) {
    line += Where(facts) + (facts.targetMade ? " was made and holds no files" : " holds no files");
  } else {
    line += Where(facts) + " holds ";
    if (!facts.held.empty()) line += NameList(facts.held, kNamesShown, "files");
    if (!facts.notExpanded.empty())
      line += (facts.held.empty() ? "" : ", and ") + NameList(facts.notExpanded, kNamesShown, "archives") +
              " not expanded";
  }
  if (!facts.lost.empty()) line += "; " + LostList(facts.lost);
  if (facts.earlierDeleted > 0)
    line += "; " + std::to_string(facts.earlierDeleted) + " file" + (facts.earlierDeleted == 1 ? "" : "s") +
            " of the earlier version deleted";
  // Advice to run again is given only when the target holds something to finish; an empty or
  // missing target gets none.
  if (!facts.target.empty() && (!facts.held.empty() || !facts.notExpanded.empty()))
    line += "; run again into " + facts.target + " to finish" +
            (facts.oneLevel ? " (choose 2 when it is found)" : "");
  return line;
}

// Searches upwards from the cursor row to row 1 and returns the first row with printable text, or
// an empty string when there is none.
std::string PromptLine(const platform::Screen& screen) {
  for (int row = screen.cursorRow; row >= 1; --row) {
    std::string text;
    for (int column = 1; column <= platform::Screen::kColumns; ++column) {
      unsigned char code = screen.At(row, column).code;
      // Frames and other glyphs are no part of what is asked.
      char c = code >= 0x20 && code < 0x7F ? static_cast<char>(code) : ' ';
      // Drops leading blanks and folds runs of them into one. A row of a frame bar, two blanks,
      // "Drive", three blanks and "C:" becomes "Drive C:".
      if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
      text.push_back(c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) return text;
  }
  return {};
}

EndingFacts GatherEndingFacts(platform::DosMachine& dos, const core::Installer& installer,
                              core::Outcome outcome, const platform::Screen& screen) {
  using platform::DosPath;
  const platform::WorkRecord& work = dos.work();
  EndingFacts facts;
  facts.outcome = outcome;
  facts.succeeded = installer.succeeded;
  facts.fatalCode = installer.fatalCode;
  facts.fatalPosition = installer.fatalPosition;
  if (outcome == core::Outcome::KeysUsedUp) facts.prompt = PromptLine(screen);

  // Where the files went: the last copy's directory, else the last
  // directory made; a success ends in it.
  std::optional<DosPath> target;
  // There is no break, so the last copy with a known target decides.
  for (const auto& copy : work.copies())
    if (copy.targetKnown) target = copy.target.Parent();
  if (!target && !work.madeDirectories().empty()) target = work.madeDirectories().back();
  // Stage 3000 changes drive and directory before it sets succeeded, so the current directory is
  // then the installation directory and overrides the guess from the copies.
  if (installer.succeeded) {
    char drive = dos.files().Paths().CurrentDrive();
    target = DosPath{drive, dos.files().Paths().CurrentDirectory(drive)};
  }

  // A later copy of the same file stands for an earlier failed one (a disk
  // asked for again).
  std::map<std::string, const platform::CopyNote*> lastCopy;
  // The map sorts by name; this list keeps the order of first copying for the report. A name
  // copied twice enters it once, because the lookup comes before the map entry is made.
  std::vector<std::string> order;
  for (const auto& copy : work.copies()) {
    if (!lastCopy.contains(copy.name)) order.push_back(copy.name);
    // Overwriting keeps the latest attempt. The map points into the work record, so its list must
    // not change while these pointers are in use.
    lastCopy[copy.name] = &copy;
  }
  for (const auto& name : order)
    if (!lastCopy[name]->problem.empty()) facts.lost.push_back({name, false, lastCopy[name]->problem});
  std::map<std::string, const platform::ExpansionNote*> expansions;
  for (const auto& expansion : work.expansions())
    expansions[expansion.archive.components.back()] = &expansion;
  // Comparing addresses picks out the last expansion of each archive name, so an earlier failed
  // attempt that was repeated is not reported.
  for (const auto& expansion : work.expansions())
    if (expansions[expansion.archive.components.back()] == &expansion && !expansion.problem.empty())
      facts.lost.push_back({expansion.archive.components.back(), true, expansion.problem});

  // The losses are gathered before this return, so they are reported even when no target is known.
  if (!target) return facts;
  facts.target = target->ToString();
  facts.targetHost = dos.files().Describe(*target);
  facts.readBack = dos.files().ReadBackCommand(*target);
  // "C:\KT" has one component and counts as one level; "C:\APPS\KT" has two and does not.
  facts.oneLevel = target->components.size() == 1;
  facts.targetMade = std::find(work.madeDirectories().begin(), work.madeDirectories().end(), *target) !=
                     work.madeDirectories().end();
  std::vector<platform::VolumeEntry> entries;
  if (dos.files().Search(*target, "*.*", false, entries) == 0) {
    for (const auto& entry : entries) {
      auto copied = lastCopy.find(entry.dosName);
      // The name alone is not enough: the latest copy must have succeeded and gone into this very
      // directory.
      bool copiedHere = copied != lastCopy.end() && copied->second->problem.empty() &&
                        copied->second->targetKnown && copied->second->target.Parent() == *target;
      // An archive copied here with no expansion on record is listed as not expanded. One with an
      // expansion on record goes in neither list, since a failed expansion is already among the
      // losses. The rest, including an .EXE the run did not copy here, counts as held.
      if (copiedHere && IsArchiveName(entry.dosName) && !expansions.contains(entry.dosName))
        facts.notExpanded.push_back(entry.dosName);
      else if (!(IsArchiveName(entry.dosName) && expansions.contains(entry.dosName)))
        facts.held.push_back(entry.dosName);
    }
  }
  // Names the run copied itself are skipped, so an archive copied and later deleted does not count
  // as a file of the earlier version.
  for (const auto& file : work.deleted())
    if (file.Parent() == *target && !lastCopy.contains(file.components.back())) ++facts.earlierDeleted;
  return facts;
}

}  // namespace kt::app
