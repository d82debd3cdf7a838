// Whole runs on a fixture PC.
#include "installer/install_run.h"

namespace kt::test {
namespace fs = std::filesystem;

// The header declares dir_ before set_, so the temporary folder already exists when the
// distribution set is made below it. Swapping the two members would break this.
InstallPc::InstallPc(bool withManuals) : set_(MakeDistributionSet(dir_ / "dist", withManuals)) {
  fs::create_directories(C());
  fs::create_directories(dir_ / "snaps");
}

RunResult InstallPc::Run(const std::string& keys, const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"--floppy",   "A=" + set_.FloppyList(), "--hdd", "C=" + C().string(),
                                        "--snap-dir", (dir_ / "snaps").string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunKtInstall(arguments, keys, dir_.path());
}

ScreenFile InstallPc::Snap(const std::string& name) const {
  return ParseScreenFile(ReadFile(dir_ / "snaps" / (name + ".txt")));
}

std::string KeysToDirectoryWork(bool upgrade, const std::string& directoryLine) {
  // With no upgrade and an empty directoryLine this gives four Enters, C and two more Enters: the
  // first of those two ends the directory entry, the second accepts the selections.
  return std::string("<Enter><Enter>") + (upgrade ? "Y" : "<Enter>") + "<Enter>C" + directoryLine +
         "<Enter><Enter>\n";
}

std::string KeysFromDisk2(const std::string& manualsAnswer) {
  // Each snapshot comes before its disk change, so it shows the prompt while it is still waiting.
  return "<Snap disk2><Disk A:2><Enter>\n<Snap disk3><Disk A:3><Enter>\n<Snap manuals>" + manualsAnswer +
         "\n<Snap end><Enter>\n";
}

bool RowHolds(const ScreenFile& screen, int row, const std::string& text) {
  // Rows count from 1. A screen without that row makes at() throw instead of returning false.
  return screen.rows.at(row - 1).find(text) != std::string::npos;
}

bool ScreenHolds(const ScreenFile& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (RowHolds(screen, row, text)) return true;
  return false;
}

}  // namespace kt::test
