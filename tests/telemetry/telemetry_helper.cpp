// kolvex-telemetry-helper MODE: a small program that starts logging and error reporting exactly as
// the application does (telemetry::init, from the environment) and then:
//   log    logs 150 information lines, a warning and an error, each with planted secrets, and ends
//          normally (the exit flushes the client);
//   crash  dies of a segmentation fault;
//   throw  ends with an exception nobody catches;
//   quiet  ends at once.

#include "telemetry/telemetry.hpp"

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace {

constexpr char const* planted[] = {
    "Authorization: Basic dXNlcjpTRUNSRVQtYmFzaWM=",
    "retrying with Bearer SECRET-bearer.token",
    "GET /rest/api/3/myself?api_token=SECRET-api",
    R"(session {"access_token":"SECRET-access","refresh_token":"SECRET-refresh"})",
    "callback http://127.0.0.1:27420/auth/callback?code=SECRET-code&state=1",
};

}

#if defined(__SANITIZE_ADDRESS__)
// The crash is the point of "crash": AddressSanitizer's own SIGSEGV handler would report it as a
// finding and end the process with status 1, where the program's handler (or, with reporting off, the
// default action) ends it by the signal the tests expect. An ASAN_OPTIONS of the run still overrides.
extern "C" char const* __asan_default_options() { return "handle_segv=0"; }
#endif

int main(int argc, char** argv)
{
    std::string_view mode = argc > 1 ? argv[1] : "quiet";
    kolvex::telemetry::init();
    if (mode == "log") {
        for (int i = 0; i < 150; ++i)
            spdlog::info("step {} of the run: {}", i, planted[i % 5]);
        spdlog::debug("a debug line that goes nowhere");
        spdlog::warn("last warning: {}", planted[0]);
        spdlog::error("refresh_cache failed: {} / {} / {}", planted[2], planted[3], planted[4]);
    } else if (mode == "crash") {
        spdlog::info("about to crash");
        // The signal a stray write would bring, raised directly: a sanitized build stops a null write
        // itself, before any signal, and the crash handler would never run.
        std::raise(SIGSEGV);
    } else if (mode == "throw") {
        throw std::runtime_error("the helper gave up: api_token=SECRET-thrown");
    }
    std::puts("helper done");
    return 0;
}
