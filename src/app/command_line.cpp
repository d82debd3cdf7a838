// Parsing kt-install's command line with CLI11; drive values are checked here
// so that every mistake names its option.
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/command_line_habits.h"
#include "platform/console/printable.h"

namespace kt::app {
namespace {

constexpr const char* kFooter = R"(
Without drive options the program runs on a ready demo PC: A: a floppy drive
holding the three demo distribution disks, C: a fixed disk on kt-pc/C.

Examples:
  kt-install
  kt-install --floppy A=disk1,disk2,disk3 --hdd C=pc/c
  kt-install --floppy A=disk1,disk2,disk3 --hdd C=pc/c --free C=2000000
  kt-install --floppy A=disk1.img,disk2.img,disk3.img --hdd C=pc.img
  kt-install --floppy A=set.zip --hdd C=pc/c
  kt-install --cdrom D=cd.iso --hdd C=pc/c
  kt-install --floppy B=d1,d2,d3 --hdd C=pc/c --hdd D=pc/d --env PATH=Z:\
  kt-install --keys install.keys --screen last.txt --snap-dir snaps
  kt-install --record session.cast
  SOURCE_DATE_EPOCH=760000000 kt-install --keys install.keys

A ZIP, 7z or ISO 9660 file in --floppy gives the floppy images inside it, or
else its top-level folders, as disks in natural order: "Disk 2" before
"Disk 10", by name without regard to case; the status line names the disk in
the drive, e.g. "A: disk 2/3 set.zip:Disk 2.img".

Exit status: 0 installed (success screen), 1 not installed (failure ending),
2 fatal DOS error, 3 Ctrl-Break, 4 key script used up, 5 success screen but a
file failed to copy or expand (the closing line names it), 64 bad command line,
clock, key script or file, 70 a file that could not be written or an
internal error, 129 the terminal was closed.)";

// "L=VALUE" split at the first '='; an error names the option and the fix.
bool SplitAssignment(const std::string& option, const std::string& text, char& drive, std::string& value,
                     std::string& error) {
  auto equals = text.find('=');
  std::optional<char> letter;
  if (equals != std::string::npos) letter = ParseDriveLetter(text.substr(0, equals));
  if (!letter) {
    error = option + " " + text + ": expected a drive letter, '=' and a value, e.g. " + option +
            (option == "--free"    ? " C=2000000"
             : option == "--hdd"   ? " C=pc/c"
             : option == "--cdrom" ? " D=cd.iso"
                                   : " A=disk1");
    return false;
  }
  drive = *letter;
  value = text.substr(equals + 1);
  if (value.empty()) {
    error = option + " " + text + ": the value after '=' is empty";
    return false;
  }
  return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(part);
  if (!text.empty() && text.back() == ',') parts.push_back("");
  return parts;
}

// The message holds what the user typed, which must not reach the
// terminal raw.
constexpr std::size_t kMostByteDigits = 15;

// Every spelling of the app's options ("--floppy", "-h"), and those of
// them that take a value.
void OptionNames(const CLI::App& app, std::vector<std::string>& names, std::set<std::string>& valued) {
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
    if (option->get_type_size_min() > 0) {
      for (const auto& name : option->get_lnames()) valued.insert("--" + name);
      for (const auto& name : option->get_snames()) valued.insert("-" + name);
    }
  }
}

// The first word that looks like an option and is none of the app's, with
// the message for it; empty when there is none.
std::string UnknownOption(int argc, const char* const* argv, const CLI::App& app) {
  std::vector<std::string> names;
  std::set<std::string> valued;
  OptionNames(app, names, valued);
  for (int k = 1; k < argc; ++k) {
    std::string word = argv[k];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;
    std::string name = word.substr(0, word.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end())
      return UnrecognizedOption("kt-install", platform::Printable(word), names);
    if (valued.contains(name) && name == word) ++k;  // its value may start with '-'
  }
  return {};
}

ParseOutcome Refuse(const std::string& message, const CLI::App& app) {
  ParseOutcome outcome;
  outcome.exitStatus = 64;
  outcome.message = "kt-install: " + platform::Printable(message) + "\n" + "Try '" + app.get_name() +
                    " --help' for more information.\n";
  return outcome;
}

}  // namespace

std::optional<char> ParseDriveLetter(const std::string& text) {
  std::string letter = text;
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
}

bool ParseByteCount(const std::string& text, std::uint64_t& bytes) {
  if (text.empty() || text.size() > kMostByteDigits) return false;
  bytes = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"kt-install: the Kestrel Tallybook installer on an emulated PC.", "kt-install"};
  app.footer(kFooter);
  app.set_version_flag("-V,--version", "kt-install " KT_VERSION);
  std::vector<std::string> floppies, fixed, cdroms, free, env, unset;
  Options options;
  std::string keys, screen, record;
  std::optional<std::string> clock;
  app.add_option("--floppy", floppies,
                 "Drive L is a floppy drive holding the disks in that order, the first one in the "
                 "drive (read-only); each DISK is a folder, a floppy image, or a ZIP, 7z or ISO file "
                 "holding the disks (see below). Example: --floppy A=disk1.img,disk2.img,disk3.img")
      ->type_name("L=DISK[,DISK...]");
  app.add_option("--hdd", fixed,
                 "Drive L is a fixed disk on the host folder or hard-disk image DISK. An image's DOS "
                 "partitions take letters as DOS gives them: the first primary partition of each image, then "
                 "each image's logical drives, then the other primaries (the image with the lowest letter is "
                 "the first hard disk); L is the letter DOS gives the image's first. Example: --hdd C=pc/c")
      ->type_name("L=DISK");
  app.add_option("--cdrom", cdroms,
                 "Drive L is a CD-ROM drive holding the ISO 9660 disc IMAGE (read-only). Example: "
                 "--cdrom D=cd.iso")
      ->type_name("L=IMAGE");
  app.add_option("--free", free,
                 "Drive L reports BYTES free at the start; writes beyond that fail as on a full "
                 "disk. Example: --free C=1500000")
      ->type_name("L=BYTES");
  app.add_option("--env", env, "Set NAME in the PC's environment. Example: --env COMSPEC=Z:\\COMMAND.COM")
      ->type_name("NAME=VALUE");
  app.add_option("--unset", unset, "Remove NAME from the PC's environment. Example: --unset COMSPEC")
      ->type_name("NAME");
  app.add_option("--keys", keys,
                 "Type from the key script FILE ('-': standard input) instead of the terminal; "
                 "draws nothing. Example: --keys install.keys")
      ->type_name("FILE");
  app.add_option("--screen", screen,
                 "Write the last screen to FILE when the run ends. Example: --screen end.txt")
      ->type_name("FILE");
  app.add_option("--snap-dir", options.snapDir, "Folder where <Snap NAME> writes NAME.txt (default: .)")
      ->type_name("DIR");
  app.add_option("--record", record, "Record the session as an asciicast v2 file. Example: --record run.cast")
      ->type_name("FILE");
  app.add_option("--demo-dir", options.demoDir,
                 "Where the demo PC keeps its hard disk C: (default: kt-pc, so C: is kt-pc/C)")
      ->type_name("DIR");
  app.add_option("--clock", clock,
                 "The PC's date and time, local, standing still for the run, so that the same media "
                 "and keys give the same bytes; without it SOURCE_DATE_EPOCH (seconds since 1970 "
                 "UTC) sets it, and without that the host's clock runs. Example: --clock "
                 "1994-06-01T09:30:00")
      ->type_name("YYYY-MM-DDTHH:MM:SS");

  if (std::string unknown = UnknownOption(argc, argv, app); !unknown.empty())
    return {std::nullopt, 64, unknown};
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return {std::nullopt, 0, WrapText(app.help(), HelpWidth())};
  } catch (const CLI::CallForVersion&) {
    return {std::nullopt, 0, "kt-install " KT_VERSION "\n"};
  } catch (const CLI::ParseError& error) {
    return Refuse(error.what(), app);
  }

  std::set<char> letters;
  auto claim = [&](char drive, const std::string& option, std::string& error) {
    if (letters.insert(drive).second) return true;
    error = option + ": drive " + std::string(1, drive) + ": is given twice; give each drive once";
    return false;
  };
  std::string error;
  for (const auto& text : floppies) {
    FloppyOption floppy;
    std::string value;
    if (!SplitAssignment("--floppy", text, floppy.drive, value, error)) return Refuse(error, app);
    if (!claim(floppy.drive, "--floppy", error)) return Refuse(error, app);
    floppy.disks = SplitCommas(value);
    for (const auto& disk : floppy.disks)
      if (disk.empty()) return Refuse("--floppy " + text + ": an empty folder name in the disk list", app);
    options.floppies.push_back(floppy);
  }
  for (const auto& text : fixed) {
    FixedDiskOption disk;
    if (!SplitAssignment("--hdd", text, disk.drive, disk.folder, error)) return Refuse(error, app);
    if (!claim(disk.drive, "--hdd", error)) return Refuse(error, app);
    options.fixedDisks.push_back(disk);
  }
  for (const auto& text : cdroms) {
    CdromOption disc;
    if (!SplitAssignment("--cdrom", text, disc.drive, disc.image, error)) return Refuse(error, app);
    if (!claim(disc.drive, "--cdrom", error)) return Refuse(error, app);
    options.cdroms.push_back(disc);
  }
  std::set<char> freeLetters;
  for (const auto& text : free) {
    FreeSpaceOption space;
    std::string value;
    if (!SplitAssignment("--free", text, space.drive, value, error)) return Refuse(error, app);
    bool digits = std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
    if (digits && value.size() > kMostByteDigits)
      return Refuse("--free " + text + ": BYTES is too large; at most " + std::string(kMostByteDigits, '9'),
                    app);
    if (!ParseByteCount(value, space.bytes))
      return Refuse("--free " + text + ": BYTES must be a whole number of bytes, e.g. --free C=2000000", app);
    if (!freeLetters.insert(space.drive).second)
      return Refuse("--free: drive " + std::string(1, space.drive) + ": is given twice", app);
    options.freeSpace.push_back(space);
  }
  for (const auto& text : env) {
    auto equals = text.find('=');
    if (equals == 0 || equals == std::string::npos)
      return Refuse("--env " + text + ": expected NAME=VALUE, e.g. --env PATH=Z:\\", app);
    options.setEnvironment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  options.unsetEnvironment = unset;
  if (!keys.empty()) options.keyScript = keys;
  if (!screen.empty()) options.screenFile = screen;
  if (!record.empty()) options.recordFile = record;
  // A clock the PC cannot hold is one line, as a bad environment is no
  // matter of usage.
  options.clock = platform::ChooseClock(clock ? clock->c_str() : nullptr, std::getenv("SOURCE_DATE_EPOCH"));
  if (!options.clock.problem.empty())
    return {std::nullopt, 64, "kt-install: " + platform::Printable(options.clock.problem) + "\n"};
  return {options, 0, ""};
}

}  // namespace kt::app
