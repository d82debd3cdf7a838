// The program around the installer: reads the command line, builds the PC
// (console, front end, DOS), runs the installer and turns the way the run
// ended into an exit status.
#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "app/asciicast_recorder.h"
#include "app/command_line.h"
#include "app/pc_builder.h"
#include "core/units.h"
#include "platform/console/key_script.h"
#include "platform/console/pc_console.h"
#include "platform/console/script_front_end.h"
#include "platform/progress.h"
#include "platform/terminal/terminal_front_end.h"

namespace kt::app {
namespace {

constexpr int kExitUsage = 64;
constexpr int kExitInternal = 70;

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

bool ReadKeyScript(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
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
  void DiscardPendingKeys() override { target->DiscardPendingKeys(); }

  platform::FrontEnd* target = nullptr;
  AsciicastRecorder* recorder = nullptr;
};

// "KESTALY2.EXE 120000/400000 bytes 30%" for the status line.
std::string ProgressText(const platform::Progress& progress) {
  if (progress.finished) return {};
  std::string text = progress.file + " " + std::to_string(progress.done);
  if (progress.total > 0)
    text += "/" + std::to_string(progress.total) + " bytes " +
            std::to_string(progress.done * 100 / progress.total) + "%";
  else
    text += " bytes";
  return text;
}

int Run(const Options& options, const char* programPath) {
  std::string error;
  auto pc = DescribePc(options, programPath, error);
  if (!pc) {
    std::cerr << "kt-install: " << error << "\n";
    return kExitUsage;
  }

  std::vector<platform::KeyScriptItem> script;
  if (options.keyScript) {
    std::string text;
    if (!ReadKeyScript(*options.keyScript, text)) {
      std::cerr << "kt-install: --keys " << *options.keyScript << ": cannot read the key script\n";
      return kExitUsage;
    }
    try {
      script = platform::ParseKeyScript(text);
    } catch (const platform::KeyScriptError& bad) {
      std::cerr << "kt-install: --keys " << *options.keyScript << ": " << bad.what() << "\n";
      return kExitUsage;
    }
    if (!CheckScriptDrives(*pc, script, error)) {
      std::cerr << "kt-install: --keys " << *options.keyScript << ": " << error << "\n";
      return kExitUsage;
    }
  }

  if (options.keyScript) {
    std::error_code failed;
    std::filesystem::create_directories(options.snapDir, failed);
    if (failed) {
      std::cerr << "kt-install: --snap-dir " << options.snapDir << ": cannot create it: " << failed.message()
                << "\n";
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
      std::cerr << "kt-install: --record " << *options.recordFile << ": cannot write the recording\n";
      return kExitUsage;
    }
    forward.recorder = recorder.get();
  }
  platform::PcConsole console(forward);
  auto dos = BuildDos(*pc, console);

  std::unique_ptr<platform::ScriptFrontEnd> scriptFrontEnd;
  std::unique_ptr<platform::TerminalFrontEnd> terminal;
  if (options.keyScript) {
    scriptFrontEnd =
        std::make_unique<platform::ScriptFrontEnd>(std::move(script), dos.get(), options.snapDir);
    forward.target = scriptFrontEnd.get();
  } else {
    platform::TerminalOptions terminalOptions;
    terminalOptions.media = dos.get();
    terminalOptions.floppyDrive = FirstFloppy(*pc);
    terminalOptions.statusText = [&pc, &dos] { return dos->MediaStatus() + "  " + DriveSummary(*pc); };
    try {
      terminal = std::make_unique<platform::TerminalFrontEnd>(terminalOptions);
    } catch (const std::exception& failed) {
      std::cerr << "kt-install: " << failed.what() << "\n";
      return kExitUsage;
    }
    forward.target = terminal.get();
    platform::TerminalFrontEnd* shown = terminal.get();
    dos->SetProgressListener(
        [shown](const platform::Progress& progress) { shown->ShowProgress(ProgressText(progress)); });
  }
  console.ShowDosPrompt(StartPrompt(*pc));

  core::Installer installer(console, *dos);
  core::Outcome outcome = core::RunInstaller(installer);
  // DOS shows its cursor again at the prompt that follows.
  console.SetCursorVisible(true);
  console.Present();

  std::string closing = ClosingLine(*dos, outcome);
  if (recorder) recorder->Finish(closing);
  if (terminal) terminal->Close(closing);
  if (options.screenFile) {
    std::ofstream out(*options.screenFile, std::ios::binary);
    out << console.screen().ToScreenFile();
    if (!out) std::cerr << "kt-install: --screen " << *options.screenFile << ": cannot write\n";
  }
  if (outcome == core::Outcome::KeysUsedUp)
    std::cerr << "kt-install: the key script is used up while the installer waits for a key\n";
  else if (!terminal && !closing.empty())
    std::cout << closing << "\n";
  return ExitStatusOf(outcome);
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
    std::cerr << "kt-install: internal error: " << failed.what() << "\n";
    return kExitInternal;
  }
}

}  // namespace kt::app
