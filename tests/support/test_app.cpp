#include "support/test_app.hpp"

#include "cache/db.hpp"

#include <gtest/gtest.h>

namespace kolvex::testing {

Timings fast_timings()
{
    Timings t;
    t.probe_period = std::chrono::milliseconds(50);
    t.retry_base = std::chrono::milliseconds(1);
    t.retry_cap = std::chrono::milliseconds(600);
    // The store's clock is a manual one: a create whose answer was lost is looked for at the next
    // run. Tests of the wait itself set it back to the product's.
    t.recheck_unanswered = std::chrono::milliseconds(0);
    t.page_pause = std::chrono::milliseconds(1);
    t.list_retry_first = std::chrono::milliseconds(7);
    t.list_retry_second = std::chrono::milliseconds(20);
    t.issue_retry_first = std::chrono::milliseconds(8);
    t.issue_retry_second = std::chrono::milliseconds(24);
    t.exit_mirror_wait = std::chrono::milliseconds(300);
    return t;
}

TestApp::TestApp()
    : TestApp(Options {})
{
}

TestApp::TestApp(Options options)
    : runtime(Runtime::Options { options.control_threads, options.blocking_threads })
    , shell(options.main_mode)
    , app(runtime, sink, shell, clock.clock(), options.timings)
{
}

TestApp::~TestApp()
{
    runtime.shutdown();
}

} // namespace kolvex::testing

namespace kolvex::testing {

void TestApp::open_store()
{
    auto db = cache::open_db(store_dir.path() / "velmora.db");
    ASSERT_TRUE(db.has_value()) << db.error().message;
    db.value()->set_clock(clock.clock());
    app.db = db.release_value();
}

} // namespace kolvex::testing
