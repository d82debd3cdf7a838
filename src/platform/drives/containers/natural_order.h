// The order people give numbered disks: "Disk 2" before "Disk 10".
#pragma once

#include <string_view>

namespace kt::platform {

// Letters compared without regard to case, runs of digits by their value
// (leading zeros aside); ties broken by the plain bytes, so that the order
// is total.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace kt::platform
