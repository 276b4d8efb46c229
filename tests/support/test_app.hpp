#pragma once
// A complete AppContext for tests: a small runtime, a recording sink, a recording shell, a clock
// the test can move and short timings. Shutting down ends the runtime first, so no task outlives
// the state it refers to.

#include "runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "support/fake_shell.hpp"
#include "support/manual_clock.hpp"
#include "support/patience.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_env.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace kolvex::testing {

// Delays short enough for unit tests: 50 ms probe period, 1 ms back-off base.
Timings fast_timings();

class TestApp {
public:
    struct Options {
        Timings timings = fast_timings();
        FakeShell::MainMode main_mode = FakeShell::MainMode::Inline;
        std::size_t control_threads = 2;
        std::size_t blocking_threads = 4;
    };
    TestApp();
    explicit TestApp(Options options);
    ~TestApp();

    // Opens a fresh store file in a temporary folder as the application's store, on the same
    // manual clock. Fails the calling test when the store cannot be opened.
    void open_store();

    // Waits until every runtime task ended (returning as soon as they have).
    bool wait_idle(std::chrono::milliseconds timeout = step_patience) { return runtime.wait_idle(timeout); }

    ManualClock clock;
    TempDir store_dir;
    Runtime runtime;
    RecordingSink sink;
    FakeShell shell;
    AppContext app;
};

} // namespace kolvex::testing
