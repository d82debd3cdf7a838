// The interpreter's COPY: one or more files (a wildcard or a directory as
// the source) into a directory or onto a file name, each written aside and
// put in place only when whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/work_record.h"
#include "platform/progress.h"

namespace kt::platform {

struct CopyArguments {
  std::vector<std::string> names;  // source, then destination when given
  std::string switches;            // letters of /A /B /V ..., upper case; all ignored
};

// Cuts COPY's arguments at blanks, tabs, ',', ';' and '=', and takes each
// '/' with its letter as a switch, as the interpreter does.
CopyArguments ParseCopyArguments(std::string_view text);

// The name a copy gets when the destination name has wildcards: every '?'
// of the padded template takes the source's character there.
std::string ApplyNameTemplate(std::string_view nameTemplate, std::string_view sourceName);

// Writes a message line through line (without the line end) for every
// failure, and "        N file(s) copied" when it copied any. Stops at the
// first failure; files copied before it stay. Returns 0 when every file was
// copied, 1 otherwise.
// breakCheck, when set, is asked between blocks: Ctrl-Break abandons the
// file being copied and ends the command with "^C". record, when set, gets
// a note of every file copied and of every copy that failed.
int RunCopy(const CopyArguments& arguments, DosFiles& files,
            const std::function<void(std::string_view)>& line, const ProgressListener& progress,
            const BreakCheck& breakCheck = {}, WorkRecord* record = nullptr);

}  // namespace kt::platform
