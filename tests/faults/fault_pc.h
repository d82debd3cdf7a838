// A PC for runs under faults: a fixture distribution set in floppy drive A:
// and a fixed disk C:, both in one fresh folder, with kt-install started as
// a child process that a test can wait for or signal, and the snapshots of
// folders that the checks compare.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_distribution.h"
#include "support/test_support.h"

namespace kt::test {

// Relative path ('/' between levels) to content; folders map to "<dir>".
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const std::filesystem::path& root);

// The keys of a whole new installation into C:\KT with the manuals.
std::string FullInstallKeys();

class FaultPc {
 public:
  explicit FaultPc(bool withManuals = true);

  // Starts kt-install headless with the key script and the extra arguments;
  // standard output and error go to files in the PC's folder.
  // With a user id, the child runs as that user (the caller being root).
  pid_t Start(const std::string& keys, const std::vector<std::string>& extra = {}, uid_t user = 0);
  // Waits for the child: its exit status, or 128 + the signal that ended it.
  static int Wait(pid_t child);
  int Run(const std::string& keys, const std::vector<std::string>& extra = {}, uid_t user = 0);
  std::string Errors() const;
  std::string Output() const;
  ScreenFile LastScreen() const;

  // Variables (NAME=VALUE) added to the environment of the runs started next.
  void AddEnvironment(const std::string& assignment) { environment_.push_back(assignment); }

  const std::filesystem::path& root() const { return dir_.path(); }
  const DistributionSet& set() const { return set_; }
  std::filesystem::path C() const { return dir_ / "C"; }
  std::filesystem::path work() const { return dir_ / "work"; }
  std::filesystem::path snaps() const { return dir_ / "work" / "snaps"; }
  // The distribution folders as the last run found them.
  const Tree& distribution() const { return distribution_; }

 private:
  TempDir dir_;
  DistributionSet set_;
  Tree distribution_;
  std::vector<std::string> environment_;
};

// The run left the distribution as it was and wrote nothing beside C: and
// the PC's own work folder.
testing::AssertionResult OnlyCWasWritten(const FaultPc& pc);

}  // namespace kt::test
