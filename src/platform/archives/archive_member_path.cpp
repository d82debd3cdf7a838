// What an archive member's stored path becomes on the PC.
#include "platform/archives/archive_member_path.h"

#include <array>
#include <vector>

#include "platform/dos_words/dos_name.h"

namespace kt::platform {
namespace {

std::vector<std::string_view> SplitComponents(std::string_view stored) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = stored.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = stored.size();
    components.push_back(stored.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

bool IsDosDeviceName(std::string_view component) {
  static constexpr std::array<std::string_view, 13> kDevices = {"CON",  "NUL",    "AUX",    "PRN",  "COM1",
                                                                "COM2", "COM3",   "COM4",   "LPT1", "LPT2",
                                                                "LPT3", "CLOCK$", "CONFIG$"};
  std::string base = Upper(component.substr(0, component.find('.')));
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  return false;
}

MemberPath ClassifyMemberPath(std::string_view stored) {
  if (!stored.empty() && (stored.front() == '/' || stored.front() == '\\')) {
    return {MemberPathVerdict::kOutside, {}};
  }
  if (stored.find(':') != std::string_view::npos) return {MemberPathVerdict::kOutside, {}};

  std::vector<std::string_view> kept;
  for (std::string_view component : SplitComponents(stored)) {
    if (component.empty() || component == ".") continue;
    if (component == "..") return {MemberPathVerdict::kOutside, {}};
    // DOS takes "NAME." as NAME with an empty extension.
    if (component.size() > 1 && component.find('.') == component.size() - 1) component.remove_suffix(1);
    kept.push_back(component);
  }
  if (kept.empty()) return {MemberPathVerdict::kEmpty, {}};

  // A device name is the graver fault, so it is named before a bad 8.3 form.
  for (std::string_view component : kept) {
    if (IsDosDeviceName(component)) return {MemberPathVerdict::kDeviceName, {}};
  }
  MemberPath result{MemberPathVerdict::kAccepted, {}};
  for (std::string_view component : kept) {
    if (!IsExactDosName(component)) return {MemberPathVerdict::kNotDosName, {}};
    if (!result.dosPath.empty()) result.dosPath += '\\';
    result.dosPath += Upper(component);
  }
  return result;
}

}  // namespace kt::platform
