// Whole installer runs in-process on a fixture PC (the demo distribution set
// in floppy drive A:, a fresh C: folder), typed by random keys with random
// disk and door events and a random free space on C:. Every run must end in
// a defined way, leave the distribution set as it was, touch nothing beside
// the drive folders, and leave on C: only whole files.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/installer.h"
#include "core/units.h"
#include "fuzz/fuzz_check.h"
#include "platform/console/pc_console.h"
#include "platform/console/script_front_end.h"
#include "platform/dos/dos_machine.h"
#include "platform/run_end.h"

namespace {

namespace fs = std::filesystem;
using kt::platform::KeyScriptItem;

constexpr std::size_t kMaxKeys = 256;
constexpr std::size_t kHeader = 3;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below root, relative, with the content of each file.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    tree[name] = entry.is_regular_file() ? ReadAll(entry.path()) : "<dir>";
  }
  return tree;
}

// The names in dir, less libFuzzer's own findings (written there by this
// process or by another fuzzer run beside it).
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    bool finding = false;
    for (const char* prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
      finding = finding || name.find(prefix) != std::string::npos;
    if (!finding) names.insert(name);
  }
  return names;
}

struct Fixture {
  fs::path root;  // holds set/ and C/ and nothing else
  fs::path set;
  fs::path c;
  std::map<std::string, std::string> distribution;
  std::set<std::string> workingDirectory;
  // File name to every content a whole file of that name may have on C:.
  std::map<std::string, std::set<std::string>> wholeFiles;

  void Allow(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) wholeFiles[entry.path().filename().string()].insert(ReadAll(entry.path()));
  }
};

Fixture* fixture = nullptr;

kt::platform::MachineDescription Machine(const std::vector<std::uint8_t>& header) {
  kt::platform::MachineDescription machine;
  machine.drives.push_back({'A',
                            kt::platform::DriveDescription::Kind::Floppy,
                            {(fixture->set / "DISK1").string(), (fixture->set / "DISK2").string(),
                             (fixture->set / "DISK3").string()},
                            std::nullopt});
  kt::platform::DriveDescription c{
      'C', kt::platform::DriveDescription::Kind::Fixed, {fixture->c.string()}, std::nullopt};
  if (header[0] & 1) c.freeBytes = (static_cast<std::uint64_t>(header[1]) << 8 | header[2]) * 4;
  machine.drives.push_back(c);
  return machine;
}

KeyScriptItem Key(std::string key) {
  KeyScriptItem item;
  item.key = std::move(key);
  return item;
}

KeyScriptItem DriveEvent(KeyScriptItem::Kind kind, int disk) {
  KeyScriptItem item;
  item.kind = kind;
  item.drive = 'A';
  item.disk = disk;
  return item;
}

// Most bytes are Enter, so that runs get far; the rest are the other keys
// the installer takes, keys it must ignore, and the events at the machine.
KeyScriptItem Action(std::uint8_t byte) {
  using Kind = KeyScriptItem::Kind;
  if (byte < 96) return Key("\r");
  static const std::vector<KeyScriptItem> actions = [] {
    std::vector<KeyScriptItem> list;
    for (const char* key : {"\x1b", "Y", "N",  "y", "n", "1", "2", "3", "A", "B",  "C", "D",
                            "a",    "c", "\\", "K", "T", ".", "X", "*", " ", "\b", "0", "z"})
      list.push_back(Key(key));
    list.push_back(Key(std::string{'\0', 75}));  // Left
    list.push_back(Key(std::string{'\0', 59}));  // F1
    for (int disk = 1; disk <= 3; ++disk) list.push_back(DriveEvent(Kind::Disk, disk));
    list.push_back(DriveEvent(Kind::Eject, 0));
    return list;
  }();
  if (byte == 255) {
    KeyScriptItem ctrlBreak;
    ctrlBreak.kind = Kind::CtrlBreak;
    return ctrlBreak;
  }
  return actions[(byte - 96) % actions.size()];
}

void PutEarlierVersion(std::uint8_t flags) {
  if (!(flags & 2)) return;
  fs::path kt = fixture->c / "KT";
  fs::create_directories(kt);
  fs::copy(fs::path(KT_SOURCE_DIR) / "demo" / "earlier", kt, fs::copy_options::overwrite_existing);
  if (flags & 4) {
    fs::remove(kt / "FOXPRUN.EXE");
    fs::copy(fs::path(KT_SOURCE_DIR) / "demo" / "earlier-foxprort", kt, fs::copy_options::overwrite_existing);
  }
}

kt::core::Outcome RunOnce(const kt::platform::MachineDescription& machine,
                          std::vector<KeyScriptItem> script) {
  kt::platform::ScriptFrontEnd frontEnd(std::move(script), nullptr, fixture->root);
  kt::platform::PcConsole console(frontEnd);
  kt::platform::DosMachine dos(machine, console);
  frontEnd.SetMedia(&dos);
  console.ShowDosPrompt("A:\\>INSTALL");
  kt::core::Installer installer(console, dos);
  return kt::core::RunInstaller(installer);
}

void CheckC() {
  for (const auto& entry : fs::recursive_directory_iterator(fixture->c)) {
    if (entry.is_symlink()) KT_FUZZ_CHECK(false, "a link on C:");
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    auto allowed = fixture->wholeFiles.find(name);
    if (allowed == fixture->wholeFiles.end()) {
      std::fprintf(stderr, "stray file on C: %s\n", entry.path().c_str());
      KT_FUZZ_CHECK(false, "a file on C: that no whole installation has");
    }
    if (!allowed->second.contains(ReadAll(entry.path()))) {
      std::fprintf(stderr, "damaged file on C: %s\n", entry.path().c_str());
      KT_FUZZ_CHECK(false, "a file on C: that is not whole");
    }
  }
}

void RemoveFixture() {
  if (fixture) fs::remove_all(fixture->root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new Fixture;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kt-run-fuzz-XXXXXX";
  KT_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "a fixture folder");
  fixture->root = pattern;
  fixture->set = fixture->root / "set";
  fixture->c = fixture->root / "C";
  fs::copy(KT_DEMO_SET, fixture->set, fs::copy_options::recursive);
  fixture->distribution = Tree(fixture->set);
  fixture->workingDirectory = Names(fs::current_path());
  std::atexit(RemoveFixture);

  // One full installation (manuals taken) gives every whole file's content.
  fs::create_directories(fixture->c);
  std::vector<KeyScriptItem> full;
  for (int k = 0; k < 4; ++k) full.push_back(Key("\r"));
  full.push_back(Key("C"));
  for (int k = 0; k < 2; ++k) full.push_back(Key("\r"));
  full.push_back(DriveEvent(KeyScriptItem::Kind::Disk, 2));
  full.push_back(Key("\r"));
  full.push_back(DriveEvent(KeyScriptItem::Kind::Disk, 3));
  for (int k = 0; k < 3; ++k) full.push_back(Key("\r"));
  KT_FUZZ_CHECK(RunOnce(Machine({0, 0, 0}), full) == kt::core::Outcome::Success, "the full installation");
  fixture->Allow(fixture->c);
  fixture->Allow(fixture->set);
  fixture->Allow(fs::path(KT_SOURCE_DIR) / "demo" / "earlier");
  fixture->Allow(fs::path(KT_SOURCE_DIR) / "demo" / "earlier-foxprort");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  std::vector<std::uint8_t> header(data, data + kHeader);
  std::vector<KeyScriptItem> script;
  for (std::size_t k = kHeader; k < size && script.size() < kMaxKeys; ++k) script.push_back(Action(data[k]));

  fs::remove_all(fixture->c);
  fs::create_directories(fixture->c);
  PutEarlierVersion(header[0]);

  kt::core::Outcome outcome{};
  try {
    outcome = RunOnce(Machine(header), std::move(script));
  } catch (const std::exception& escaped) {
    std::fprintf(stderr, "escaped the run: %s\n", escaped.what());
    KT_FUZZ_CHECK(false, "the run ends in one of its defined ways");
  }
  using kt::core::Outcome;
  KT_FUZZ_CHECK(outcome == Outcome::Success || outcome == Outcome::Failure || outcome == Outcome::FatalStop ||
                    outcome == Outcome::CtrlBreak || outcome == Outcome::KeysUsedUp,
                "the run ends in one of its defined ways");
  KT_FUZZ_CHECK(Tree(fixture->set) == fixture->distribution, "the distribution set is unchanged");
  KT_FUZZ_CHECK((Names(fixture->root) == std::set<std::string>{"C", "set"}), "nothing beside the drives");
  KT_FUZZ_CHECK(Names(fs::current_path()) == fixture->workingDirectory, "nothing in the working directory");
  CheckC();
  return 0;
}
