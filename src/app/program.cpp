// The program around the installer: reads the command line, builds the PC
// (console, front end, DOS), runs the installer and turns the way the run
// ended into an exit status.
#include "app/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "app/asciicast_recorder.h"
#include "app/command_line.h"
#include "app/install_progress.h"
#include "app/interactive_front_end.h"
#include "app/pc_builder.h"
#include "app/run_ending.h"
#include "core/units.h"
#include "platform/clock/pc_clock.h"
#include "platform/console/key_script.h"
#include "platform/console/output_file.h"
#include "platform/console/pc_console.h"
#include "platform/console/printable.h"
#include "platform/console/script_front_end.h"
#include "platform/exit_cleanup.h"
#include "platform/progress.h"

namespace kt::app {
namespace {

// The success screen was reached, but a copy or an expansion of the run
// failed: the closing line names what is missing.
constexpr int kExitFilesLost = 5;
constexpr int kExitUsage = 64;
constexpr int kExitInternal = 70;
// As the shell reports a run that SIGHUP ended.
constexpr int kExitHangUp = 129;

int ExitStatusOf(core::Outcome outcome) {
  switch (outcome) {
    case core::Outcome::Success: return 0;
    case core::Outcome::Failure: return 1;
    case core::Outcome::FatalStop: return 2;
    case core::Outcome::CtrlBreak: return 3;
    case core::Outcome::KeysUsedUp: return 4;
  }
  return kExitInternal;
}

// One line on standard error; names and values in it may come from
// anywhere, so nothing in it reaches the terminal raw.
void Complain(const std::string& message) {
  std::cerr << "kt-install: " << platform::Printable(message) << "\n";
}

// Reads the key script in pieces into the compact list; false with error
// set (what to fix) when it cannot be read or is refused.
bool LoadKeyScript(const std::string& name, platform::KeyScript& script, std::string& error) {
  std::string where = "--keys " + name + ": ";
  int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = where + "cannot read the key script: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    error = where + "is a folder; name the key script file in it";
    if (fd != STDIN_FILENO) close(fd);
    return false;
  }
  bool read = true;
  try {
    platform::KeyScriptReader reader([&script](const platform::KeyScriptItem& item) { script.Add(item); });
    char buffer[64 * 1024];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = where + "cannot read the key script: " + std::strerror(errno);
        read = false;
        break;
      }
      if (got == 0) break;
      reader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    if (read) reader.Finish();
  } catch (const platform::KeyScriptError& bad) {
    error = where + bad.what();
    read = false;
  }
  if (fd != STDIN_FILENO) close(fd);
  return read;
}

// The disk and door events name floppy drives of this PC.
bool CheckDrivesOf(const PcDescription& pc, const platform::KeyScript& script, std::string& error) {
  using Kind = platform::KeyScriptItem::Kind;
  for (std::size_t at = 0; at < script.end();) {
    platform::KeyScriptItem item = script.Next(at);
    if ((item.kind == Kind::Disk || item.kind == Kind::Eject) && !CheckScriptDrives(pc, {item}, error))
      return false;
  }
  return true;
}

// The snap folder exists, or is made; false with error set when it cannot be.
bool MakeSnapDir(const std::filesystem::path& dir, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failed;
  std::string where = "--snap-dir " + dir.string() + ": ";
  if (fs::is_symlink(fs::symlink_status(dir, failed)) && !fs::exists(dir, failed)) {
    error = where + "is a link to a missing folder (" + fs::read_symlink(dir, failed).string() + ")";
    return false;
  }
  if (fs::exists(dir, failed) && !fs::is_directory(dir, failed)) {
    error = where + "is not a folder";
    return false;
  }
  fs::create_directories(dir, failed);
  if (failed) error = where + "cannot create it: " + failed.message();
  return !failed;
}

// A headless run that a signal ends still removes what DOS was writing,
// and its own files not yet in place.
extern "C" void OnEndingSignal(int signal) {
  platform::RunExitCleanup();
  platform::RemoveUnfinishedOutputFiles();
  raise(signal);  // SA_RESETHAND put the default action back
}

void ArmExitCleanupOnSignals() {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (now.sa_handler == SIG_IGN) continue;  // e.g. nohup: left as the user wants
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// Long DOS work asks the console whether Ctrl-Break was pressed.
void WireBreakCheck(platform::DosMachine& machine, platform::PcConsole& console) {
  machine.SetBreakCheck([&console] { return console.BreakRequested(); });
}

// Passes the console's calls on to the front end it is pointed at, showing
// every presented screen to the recorder first.
class ForwardingFrontEnd : public platform::FrontEnd {
 public:
  void Present(const platform::Screen& screen) override {
    if (recorder) recorder->Record(screen);
    target->Present(screen);
  }
  platform::KeyInput Poll() override { return target->Poll(); }
  platform::KeyInput PollNow() override { return target->PollNow(); }
  void DiscardPendingKeys() override { target->DiscardPendingKeys(); }

  platform::FrontEnd* target = nullptr;
  AsciicastRecorder* recorder = nullptr;
};

int Run(const Options& options, const char* programPath) {
  platform::SetPcClock(options.clock);
  std::string error;
  auto pc = DescribePc(options, programPath, error);
  if (!pc) {
    Complain(error);
    return kExitUsage;
  }
  std::set<std::string> notices;
  for (const auto& volume : platform::OpenedVolumes(pc->machine))
    if (std::string notice = volume->Notice(); !notice.empty() && notices.insert(notice).second)
      Complain(notice);

  platform::KeyScript script;
  if (options.keyScript) {
    if (!LoadKeyScript(*options.keyScript, script, error) || !CheckDrivesOf(*pc, script, error) ||
        !(error = SnapProblem(pc->protectedPaths, script, options.snapDir)).empty() ||
        !MakeSnapDir(options.snapDir, error)) {
      if (error.rfind("--", 0) != 0) error = "--keys " + *options.keyScript + ": " + error;
      Complain(error);
      return kExitUsage;
    }
  }

  // Made now, so that a file that cannot be is told before the run.
  std::unique_ptr<platform::OutputFile> screenFile;
  if (options.screenFile) {
    screenFile = std::make_unique<platform::OutputFile>(*options.screenFile);
    if (!screenFile->ok()) {
      Complain("--screen " + *options.screenFile + ": " + screenFile->error());
      return kExitUsage;
    }
  }

  // The console needs a front end, the DOS machine the console, and the
  // terminal the machine (for its disk hotkeys): the console starts on a
  // forwarding front end that is pointed at the real one once it exists.
  ForwardingFrontEnd forward;
  std::unique_ptr<AsciicastRecorder> recorder;
  if (options.recordFile) {
    recorder = std::make_unique<AsciicastRecorder>(*options.recordFile, options.keyScript
                                                                            ? AsciicastRecorder::Clock::Steps
                                                                            : AsciicastRecorder::Clock::Real);
    if (!recorder->ok()) {
      Complain("--record " + *options.recordFile + ": " + recorder->error());
      return kExitUsage;
    }
    forward.recorder = recorder.get();
  }
  platform::PcConsole console(forward);
  auto dos = BuildDos(*pc, console);
  WireBreakCheck(*dos, console);

  std::unique_ptr<platform::ScriptFrontEnd> scriptFrontEnd;
  std::unique_ptr<InteractiveFrontEnd> terminal;
  if (options.keyScript) {
    ArmExitCleanupOnSignals();
    scriptFrontEnd =
        std::make_unique<platform::ScriptFrontEnd>(std::move(script), dos.get(), options.snapDir);
    forward.target = scriptFrontEnd.get();
  } else {
    InteractiveOptions terminalOptions;
    terminalOptions.media = dos.get();
    terminalOptions.floppyDrive = FirstFloppy(*pc);
    terminalOptions.statusText = [&pc, &dos] {
      return platform::Printable(dos->MediaStatus() + "  " + DriveSummary(*pc));
    };
    try {
      terminal = std::make_unique<InteractiveFrontEnd>(terminalOptions);
    } catch (const std::exception& failed) {
      Complain(failed.what());
      return kExitUsage;
    }
    forward.target = terminal.get();
    InteractiveFrontEnd* shown = terminal.get();
    // Progress comes every few hundred KB of a copy or an expansion: a
    // moment to see a resize or Ctrl-Break too.
    auto whole = std::make_shared<InstallProgress>(dos->work(), [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    dos->SetProgressListener([shown, whole, &console](const platform::Progress& progress) {
      shown->ShowProgress(whole->Update(progress));
      console.BreakRequested();
    });
  }
  console.ShowDosPrompt(StartPrompt(*pc));

  core::Installer installer(console, *dos);
  std::optional<core::Outcome> outcome;
  std::optional<std::string> outputFailure;
  bool lost = false;
  try {
    outcome = core::RunInstaller(installer);
  } catch (const platform::InputLost&) {
    lost = true;
    // The terminal went away: as at a hang-up, what DOS was writing goes.
    platform::RunExitCleanup();
  } catch (const platform::OutputError& failed) {
    outputFailure = failed.what();
  }
  if (outcome) {
    // DOS shows its cursor again at the prompt that follows.
    console.SetCursorVisible(true);
    console.Present();
  }

  // An image replaced under the run holds none of it under its name; one
  // another program wrote during it holds an unknown part of it.
  std::string replaced;
  for (const auto& volume : platform::OpenedVolumes(pc->machine))
    if (std::string moved = volume->Whereabouts(); !moved.empty() && replaced.empty()) replaced = moved;
  std::optional<EndingFacts> ending;
  if (outcome && replaced.empty()) ending = GatherEndingFacts(*dos, installer, *outcome, console.screen());
  std::string closing = ending ? platform::Printable(EndingLine(*ending)) : std::string();
  if (recorder && !recorder->Finish(closing) && !outputFailure)
    outputFailure = "--record " + *options.recordFile + ": " + recorder->error();
  if (terminal) terminal->Close(closing);
  if (screenFile && (!screenFile->Write(console.screen().ToScreenFile()) || !screenFile->Close()) &&
      !outputFailure)
    outputFailure = "--screen " + *options.screenFile + ": " + screenFile->error();
  if (lost) {
    Complain("the terminal went away; the run ends");
    return kExitHangUp;
  }
  if (outputFailure) {
    Complain(*outputFailure);
    return kExitInternal;
  }
  if (!replaced.empty()) {
    // However the dialogue ended, the image must be looked at first.
    Complain(replaced);
    return kExitInternal;
  }
  if (!terminal && !closing.empty()) std::cout << closing << "\n";
  if (*outcome == core::Outcome::Success && !ending->lost.empty()) return kExitFilesLost;
  return ExitStatusOf(*outcome);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  ParseOutcome parsed = ParseCommandLine(argc, argv);
  if (!parsed.options) {
    (parsed.exitStatus == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exitStatus;
  }
  try {
    return Run(*parsed.options, argv[0]);
  } catch (const std::exception& failed) {
    Complain(std::string("internal error: ") + failed.what());
    return kExitInternal;
  }
}

}  // namespace kt::app
