// The front end a run without a key script shows itself on: the terminal,
// or in the browser the page. Both take the same options and calls.
#pragma once

#ifdef __EMSCRIPTEN__
#include "platform/page/page_front_end.h"
namespace kt::app {
using InteractiveFrontEnd = platform::PageFrontEnd;
using InteractiveOptions = platform::PageOptions;
}  // namespace kt::app
#else
#include "platform/terminal/terminal_front_end.h"
namespace kt::app {
using InteractiveFrontEnd = platform::TerminalFrontEnd;
using InteractiveOptions = platform::TerminalOptions;
}  // namespace kt::app
#endif
