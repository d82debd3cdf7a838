// A PC for whole installation runs: a fixture distribution set in floppy
// drive A:, a fixed disk C: on a fresh folder, snapshots, and the key
// scripts that lead up to the stages after the confirmation.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/installer_test_helpers.h"
#include "support/fixture_distribution.h"
#include "support/test_support.h"

namespace kt::test {

// The colour scheme's pairs (Enter at the colour question).
inline constexpr int kNormal = kColourScheme.normal;
inline constexpr int kReverse = kColourScheme.reverse;

class InstallPc {
 public:
  explicit InstallPc(bool withManuals = true);

  // Runs kt-install on this PC with the key script and extra arguments.
  RunResult Run(const std::string& keys, const std::vector<std::string>& extra = {});
  // The screen written by <Snap name> during the last run.
  ScreenFile Snap(const std::string& name) const;

  const DistributionSet& set() const { return set_; }
  std::filesystem::path C() const { return dir_ / "C"; }

 private:
  TempDir dir_;
  DistributionSet set_;
};

// Names each case of a table after its name field.
struct ByName {
  template <class Run>
  std::string operator()(const ::testing::TestParamInfo<Run>& test) const {
    return test.param.name;
  }
};

// Keys from the start to the accepted selections: colour scheme, continue,
// the upgrade answer, drive A:, drive C:, then directoryLine typed (empty:
// the default) and the selections accepted.
std::string KeysToDirectoryWork(bool upgrade, const std::string& directoryLine = "");
// Keys from the disk-2 prompt to the end with the right disks and Enter
// everywhere, snapping "disk2", "disk3" and "manuals" at their prompts and
// "end" at the end screen; manualsAnswer answers the manuals question.
std::string KeysFromDisk2(const std::string& manualsAnswer = "<Enter>");

// Row 'row' holds text somewhere.
bool RowHolds(const ScreenFile& screen, int row, const std::string& text);
// The screen holds text on some row.
bool ScreenHolds(const ScreenFile& screen, const std::string& text);

}  // namespace kt::test
