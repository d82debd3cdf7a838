// Isolated work in the browser: a page cannot fork, and WebAssembly keeps a
// decoder's overrun inside the module's own memory, so the work runs in
// place; what it throws is its failure.
#include "platform/drives/floppy_formats/isolated_work.h"

namespace kt::platform {

bool RunIsolated(const std::function<std::vector<std::uint8_t>()>& work, int,
                 std::vector<std::uint8_t>& output, std::string& problem) {
  try {
    output = work();
  } catch (...) {
    problem = "its decoder failed";
    return false;
  }
  return true;
}

}  // namespace kt::platform
