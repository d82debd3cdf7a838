// The run's record of its copies and expansions.
#include "platform/dos/work_record.h"

#include <algorithm>

namespace kt::platform {

bool WorkRecord::AnyFailed() const {
  return std::any_of(copies_.begin(), copies_.end(), [](const CopyNote& c) { return !c.problem.empty(); }) ||
         std::any_of(expansions_.begin(), expansions_.end(),
                     [](const ExpansionNote& e) { return !e.problem.empty(); });
}

}  // namespace kt::platform
