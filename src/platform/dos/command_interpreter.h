// The built-in command interpreter that COMSPEC names: what it does with
// the line of one "/C" run. It knows bare drive designators, COPY, ECHO and
// REM, and runs programs found in the current directory or along PATH: a
// self-extracting (or plain) ZIP or LHA archive expands into the current
// directory; a batch file runs line by line; any other program cannot run
// on this PC.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/machine_description.h"
#include "platform/dos/work_record.h"
#include "platform/progress.h"

namespace kt::platform {

struct InterpreterResult {
  int exitCode = 0;  // 0: the command did its work
  bool commandFound = true;
};

class CommandInterpreter {
 public:
  // Writes at the console's cursor; reads PATH from environment and reports
  // long work to progress, both as they are at the time of each run; notes
  // what each copy and expansion came to in record.
  CommandInterpreter(DosFiles& files, Console& console, const Environment& environment,
                     const ProgressListener& progress, const BreakCheck& breakCheck, WorkRecord& record)
      : files_(files),
        console_(console),
        environment_(environment),
        progress_(progress),
        breakCheck_(breakCheck),
        record_(record) {}

  InterpreterResult Run(std::string_view line);

 private:
  InterpreterResult RunLine(std::string_view line, int depth);
  InterpreterResult ChangeDrive(char drive);
  InterpreterResult Echo(std::string_view rest);
  InterpreterResult RunProgram(const DosPath& program, std::string_view arguments, int depth);
  InterpreterResult ExpandProgram(const DosPath& program);
  InterpreterResult RunBatch(const DosPath& batch, int depth);
  // The program a command word names: 0 when found.
  int FindProgram(std::string_view word, DosPath& found) const;
  void Line(std::string_view text);
  std::string Prompt() const;

  DosFiles& files_;
  Console& console_;
  const Environment& environment_;
  const ProgressListener& progress_;
  const BreakCheck& breakCheck_;
  WorkRecord& record_;
  bool echoOn_ = true;
  bool ranBatch_ = false;  // the last line handed control to a batch file
};

}  // namespace kt::platform
