#pragma once

namespace kolvex::app {

// The whole start-up of the program; the entry point does nothing but call it. Never returns: the
// process ends from inside the event loop, or with a message when start-up cannot go on.
[[noreturn]] void run();

#ifdef KOLVEX_E2E
// The end-to-end test build only: lets a WebDriver session drive the windows (--automation).
void allow_automation();
#endif

}
