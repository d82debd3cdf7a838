// The command line of kt-install: what PC to build and how to run it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock_setting.h"

namespace kt::app {

struct FloppyOption {
  char drive = 'A';
  std::vector<std::string> disks;  // folders, images or containers, first one in the drive
};

struct FixedDiskOption {
  char drive = 'C';
  std::string folder;
};

struct CdromOption {
  char drive = 'D';
  std::string image;
};

struct FreeSpaceOption {
  char drive = 'C';
  std::uint64_t bytes = 0;
};

struct Options {
  std::vector<FloppyOption> floppies;
  std::vector<FixedDiskOption> fixedDisks;
  std::vector<CdromOption> cdroms;
  std::vector<FreeSpaceOption> freeSpace;
  std::vector<std::pair<std::string, std::string>> setEnvironment;
  std::vector<std::string> unsetEnvironment;
  std::optional<std::string> keyScript;  // "-" is standard input
  std::optional<std::string> screenFile;
  std::string snapDir = ".";
  std::optional<std::string> recordFile;
  std::string demoDir = "kt-pc";  // where the demo PC keeps its hard disk
  platform::ClockChoice clock;    // --clock, else SOURCE_DATE_EPOCH, else the host's
};

// What parsing came to: options to run with, or an exit with a text.
struct ParseOutcome {
  std::optional<Options> options;
  int exitStatus = 0;   // when there are no options: 0 (help, version) or 64
  std::string message;  // for standard output (help) or standard error (errors)
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// Pure parts, for the tests.
std::optional<char> ParseDriveLetter(const std::string& text);
bool ParseByteCount(const std::string& text, std::uint64_t& bytes);

}  // namespace kt::app
