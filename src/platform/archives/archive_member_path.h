// What an archive member's stored path becomes on the PC: its DOS path
// beneath the current directory, or why it is refused.
#pragma once

#include <string>
#include <string_view>

namespace kt::platform {

enum class MemberPathVerdict {
  kAccepted,
  kOutside,     // "..", an absolute path or a drive prefix
  kDeviceName,  // CON, NUL, COM1, ... as any component, with any extension
  kNotDosName,  // a component that is not already a valid 8.3 name
  kEmpty,       // nothing left once "." components are dropped
};

struct MemberPath {
  MemberPathVerdict verdict = MemberPathVerdict::kEmpty;
  std::string dosPath;  // when accepted: upper-case components joined by '\'
};

// Reads '/' and '\' alike as separators; "." and empty components drop out,
// and a component's one dot at its end is dropped ("NAME." is NAME).
MemberPath ClassifyMemberPath(std::string_view stored);

// True for a name DOS takes for a device, whatever its extension.
bool IsDosDeviceName(std::string_view component);

}  // namespace kt::platform
