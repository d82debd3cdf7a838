// A small PC for the DOS tests: host folders in a TempDir, the real PC
// console with a front end that never types, and the DOS machine on them.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/console/pc_console.h"
#include "platform/dos/dos_machine.h"
#include "platform/drives/host/host_folder.h"
#include "support/test_support.h"

namespace kt::platform::test {

class SilentFrontEnd : public FrontEnd {
 public:
  void Present(const Screen&) override {}
  KeyInput Poll() override { return {}; }
};

// A: a floppy drive holding disk1 and disk2 (disk1 in it); C: a fixed disk
// on c. Fixtures are written before Boot().
class DosTestPc {
 public:
  DosTestPc() {
    std::filesystem::create_directories(dir / "disk1");
    std::filesystem::create_directories(dir / "disk2");
    std::filesystem::create_directories(dir / "c");
    description.drives = {{'A', DriveDescription::Kind::Floppy, {Host("disk1"), Host("disk2")}, {}},
                          {'C', DriveDescription::Kind::Fixed, {Host("c")}, {}}};
  }

  std::string Host(const std::string& relative) const { return (dir / relative).string(); }
  void Write(const std::string& relative, const std::string& content = "data") {
    kt::test::WriteFile(dir / relative, content);
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(dir / relative); }
  std::string Read(const std::string& relative) const { return kt::test::ReadFile(dir / relative); }
  void MakeReadOnly(const std::string& relative) const { chmod(Host(relative).c_str(), 0444); }
  void SetDosAttributes(const std::string& relative, const std::string& text) const {
    setxattr(Host(relative).c_str(), kDosAttributeName, text.data(), text.size(), 0);
  }
  // The names in a host folder, sorted, joined by blanks.
  std::string Listing(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / relative))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }

  DosMachine& Boot() {
    dos = std::make_unique<DosMachine>(description, console);
    return *dos;
  }
  // Row 1-25 as text, blanks at its end cut off.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= Screen::kColumns; ++column)
      text.push_back(static_cast<char>(console.screen().At(row, column).code));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  kt::test::TempDir dir;
  MachineDescription description;
  SilentFrontEnd frontEnd;
  PcConsole console{frontEnd};
  std::unique_ptr<DosMachine> dos;
};

}  // namespace kt::platform::test
