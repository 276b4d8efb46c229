// The tray menu's "Stop" and "Quit" items over a ticketless timer: the run is kept among the
// unclaimed drafts (and survives a restart) although no page made the stop.

#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "cache/active_timer.hpp"
#include "cache/unclaimed_drafts.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"
#include "tray/tray.hpp"

#include <gtest/gtest.h>

using kolvex::Json;
namespace cache = kolvex::cache;

TEST(TrayMenuStop, ATicketlessRunStoppedFromTheMenuIsKeptForThePage)
{
    for (auto item : { kolvex::tray::stop_item, kolvex::tray::quit_item }) {
        SCOPED_TRACE(std::string(item));
        kolvex::testing::TempHome home;
        kolvex::testing::TestApp app;
        app.open_store();
        kolvex::host::Dispatcher calls(app.app);
        auto started = app.clock.now() - 90'000;
        ASSERT_TRUE(calls.call("start_timer", { { "startedAtMs", started }, { "comment", "call" } }).has_value());

        kolvex::tray::handle_menu_event(app.app, item);
        ASSERT_TRUE(app.wait_idle());

        EXPECT_FALSE(app.app.timer.get().has_value());
        EXPECT_FALSE(cache::load_active_timer(*app.app.db).value().has_value());
        EXPECT_EQ(app.sink.count("unclaimed-drafts-changed"), 1u);
        // The main page hears of the stop, and the run is known as ended after a restart too: the
        // account's running-timer mirror, not written by the menu, must not start it again.
        auto told = app.sink.named("timer-stopped");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].payload, Json(started));

        kolvex::testing::TestApp later;
        later.app.db = cache::open_db(app.app.db->path()).value();
        auto kept = cache::list_unclaimed_drafts(*later.app.db).value();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].started_at_ms, started);
        EXPECT_EQ(kept[0].duration_sec, 90);
        EXPECT_EQ(kept[0].comment, "call");
        EXPECT_TRUE(cache::timer_run_ended(*later.app.db, started).value());
    }
}
