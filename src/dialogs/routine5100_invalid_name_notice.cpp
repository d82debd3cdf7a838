// Routine 5100, the invalid-name notice: shown on row 22 until a key, then
// erased.
#include "core/screen_text.h"
#include "core/units.h"

namespace kt::core {

void Routine5100InvalidNameNotice(Installer& in) {
  PrintLineAt(in, 22, 10, "INVALID DIRECTORY NAME !!!!  Press any key  ");  // 1
  WaitForAnyKey(in, in.state.waitKeyText);                                  // 2
  PrintLineAt(in, 22, 10, MakeBlanks(60));                                  // 3
}  // 4

}  // namespace kt::core
