#pragma once

#ifdef KOLVEX_E2E
#    include <string>
#endif

namespace kolvex::app {

// The whole start-up of the program; the entry point does nothing but call it with its arguments
// (kept for a restart, and read for "kolvex:" deep links). Never returns: the process ends from
// inside the event loop, or with a message when start-up cannot go on.
[[noreturn]] void run(int argc, char** argv);

#ifdef KOLVEX_E2E
// The end-to-end test build only: lets a WebDriver session drive the windows (--automation).
void allow_automation();
// The end-to-end test build only: once the main page has painted, runs this async function body
// in it and writes "kolvex-e2e: script result: <JSON>" (or "script failed: <text>") to standard
// error (--run-script BODY).
void run_script_when_painted(std::string body);
#endif

}
