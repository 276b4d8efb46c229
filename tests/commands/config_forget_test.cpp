// Forgetting the connection against the fake Jira: the running timer's worklog and every queued
// write get one flush before the cache is cleared; what cannot be sent is counted on standard
// error; the settings, the cached user and the status go.

#include "cache/issues.hpp"
#include "cache/settings.hpp"
#include "commands/config_fixture.hpp"
#include "jira/config.hpp"
#include "sync/flush.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using kolvex::Json;
namespace cache = kolvex::cache;
namespace fake = kolvex::fake;
namespace jira = kolvex::jira;

namespace {

// Seeds a store that looks as it would after a sync and then runs forget_config through the
// dispatcher. Each test gives the connection a different state: reachable, refused, never stored,
// secret store failing, or a flush already under way. The seeded rows and status differ from what
// expect_cleared wants, so a step that forget_config left out would show as a seeded value still
// in place.
class ForgetConfigTest : public kolvex::testing::ConfigFixture {
protected:
    // The base version has to run first, because it opens the store that t.app.db refers to in the
    // lines below and hands the app its secret store.
    void SetUp() override
    {
        ConfigFixture::SetUp();
        ASSERT_TRUE(cache::upsert_issue(*t.app.db, { .issue_key = "P-1", .issue_id = "10001", .summary = "First" }).has_value());
        ASSERT_TRUE(cache::set_setting(*t.app.db, "account_id", my_account).has_value());
        ASSERT_TRUE(cache::set_setting(*t.app.db, "user_display_name", "Mia Example").has_value());
        ASSERT_TRUE(cache::set_setting(*t.app.db, "last_cached_count", "1").has_value());
        // This setting does not belong to the connection. It is the counter-check: expect_cleared
        // wants it still to be "8", so wiping the whole settings table would fail.
        ASSERT_TRUE(cache::set_setting(*t.app.db, "daily-hours-goal", "8").has_value());
        // Time, count and error are all set here, so their reset in expect_cleared is a real
        // change; only the syncing flag starts at its final value.
        t.app.sync_status.set(kolvex::SyncStatus { false, 1234, 1, "old error" });
    }

    // A timer on P-1 that has run five minutes.
    void start_five_minute_timer()
    {
        // The start is 5 * 60 * 1000 = 300000 ms before the test clock's present time, which is
        // what later makes a worklog of 300 seconds.
        auto started = call("start_timer",
            { { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", t.clock.now() - 5 * 60 * 1000 } });
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    // A missing key and a failed read both return nullopt, but the failed read also records a test
    // failure. A comparison with nullopt therefore cannot pass unnoticed on a broken store.
    std::optional<std::string> setting(std::string_view key)
    {
        auto value = cache::get_setting(*t.app.db, key);
        EXPECT_TRUE(value.has_value());
        return value.has_value() ? value.value() : std::nullopt;
    }

    // Asks through the dispatcher, so the tests see the queue as a caller of the command would.
    Json pending() { return call("get_pending_writes_summary").value(); }

    // The cache holds nothing of the connection any more; other settings stay.
    void expect_cleared()
    {
        EXPECT_EQ(cache::get_issue_count(*t.app.db).value(), 0u);
        EXPECT_EQ(setting("account_id"), std::nullopt);
        EXPECT_EQ(setting("user_display_name"), std::nullopt);
        // The count is written back as "0", whereas the two account keys above are removed
        // altogether.
        EXPECT_EQ(setting("last_cached_count"), "0");
        EXPECT_EQ(setting("daily-hours-goal"), "8");
        auto status = t.app.sync_status.get();
        EXPECT_FALSE(status.is_syncing);
        EXPECT_EQ(status.last_synced_at, std::nullopt);
        EXPECT_EQ(status.cached_count, 0u);
        EXPECT_EQ(status.error, std::nullopt);
        EXPECT_EQ(pending()["count"], Json(0));
        EXPECT_EQ(call("has_config").value(), Json(false));
        EXPECT_FALSE(std::filesystem::exists(jira::config_path()));
        EXPECT_EQ(secrets->size(), 0u);
        EXPECT_FALSE(t.app.timer.get().has_value());
        // forget_config waits while this flag is up, so a flag left set would hold up the next
        // one.
        EXPECT_FALSE(t.app.flushing.load());
    }
};

TEST_F(ForgetConfigTest, OnlineTheRunningTimersWorklogReachesJiraBeforeTheCacheGoes)
{
    connect();
    start_five_minute_timer();
    ::testing::internal::CaptureStderr();
    auto result = call("forget_config");
    // Capturing ends before the first ASSERT. A failed ASSERT leaves the test at once, and a
    // capture still open would then break the next test that starts one.
    auto diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value(), Json(nullptr));
    ASSERT_TRUE(t.wait_idle());

    // Exactly one worklog, of the rounded five minutes, by me.
    auto booked = model.worklogs_of("10001");
    // Stops the test here when the list is empty, since the next lines index its first element.
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked[0].time_spent_seconds, 300u);
    EXPECT_EQ(booked[0].author_account_id, my_account);
    EXPECT_EQ(diagnostics.find("unsent"), std::string::npos) << diagnostics;
    expect_cleared();
    EXPECT_FALSE(t.shell.tray_visible);
    EXPECT_GE(t.shell.count("hide_tray_popover"), 1u);
    EXPECT_EQ(sink().count("config-changed"), 1u);
    // The event about pending writes must come before this one: config-changed is the last event,
    // when the queue is already reported as empty.
    EXPECT_EQ(sink().names().back(), "config-changed");
    EXPECT_EQ(sink().named("pending-writes-changed").back().payload["count"], Json(0));
}

TEST_F(ForgetConfigTest, OfflineWhatCannotBeSentIsCountedAndNothingIsSentLater)
{
    // The address refuses connections, so the worklog cannot get out. connect() is no use here
    // because it stores the address of the working fake site. Saving succeeds all the same, so
    // save_config does not depend on reaching the site.
    auto unreachable = fake::refused_base_url();
    ASSERT_TRUE(call("save_config", settings(unreachable)).has_value());
    t.app.connectivity.set(kolvex::Connectivity { false, 1 });
    start_five_minute_timer();
    ::testing::internal::CaptureStderr();
    auto result = call("forget_config");
    auto diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_NE(diagnostics.find("[config] forget_config: 1 unsent worklog write(s) dropped with the cache"), std::string::npos)
        << diagnostics;
    expect_cleared();

    // The site comes back: nothing is queued, so nothing reaches it.
    t.app.connectivity.set(kolvex::Connectivity { true, 2 });
    ASSERT_TRUE(call("save_config", settings(server.base_url())).has_value());
    // Requests made up to this point are dropped from the record, so the zero below speaks only of
    // the flush.
    server.clear_requests();
    kolvex::sync::trigger_flush(t.app);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_TRUE(model.all_worklogs().empty());
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ForgetConfigTest, WithoutTimerOrSettingsItCompletes)
{
    // There is no connect() before this, so removing settings that were never stored has to count
    // as success. The seeded cache is still there and must be cleared as usual.
    auto result = call("forget_config");
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(t.wait_idle());
    expect_cleared();
    EXPECT_EQ(sink().count("config-changed"), 1u);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ForgetConfigTest, ASettingsRemovalFailureStopsBeforeTheCache)
{
    connect();
    // Switched off only after connect() has stored the token, so it is the removal that fails and
    // not the saving.
    secrets->set_unavailable(true);
    auto result = call("forget_config");
    ASSERT_TRUE(result.is_error());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(result.error().rfind("Config error: ", 0), 0u) << result.error();
    ASSERT_TRUE(t.wait_idle());
    // The tray is hidden already; the cache keeps its content; nothing is announced; a flush may run.
    EXPECT_FALSE(t.shell.tray_visible);
    EXPECT_EQ(cache::get_issue_count(*t.app.db).value(), 1u);
    EXPECT_EQ(setting("account_id"), my_account);
    EXPECT_EQ(t.app.sync_status.get().cached_count, 1u);
    EXPECT_EQ(sink().count("config-changed"), 0u);
    // The flag must come down on the failing path too, or later flushes would find it taken.
    EXPECT_FALSE(t.app.flushing.load());
}

TEST_F(ForgetConfigTest, ARunningFlushIsWaitedFor)
{
    connect();
    t.app.flushing = true; // a flush of someone else is under way
    std::promise<kolvex::commands::CmdResult> answer;
    // dispatch hands the answer to a callback, while call would hold this thread until the command
    // ends, and this thread is the one that must lower the flag. The callback refers to the local
    // promise.
    dispatcher.dispatch("forget_config", Json::object(), {}, [&](kolvex::commands::CmdAnswer r) { answer.set_value(kolvex::to_json_result(std::move(r))); });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(call("has_config").value(), Json(true)); // nothing removed while it waits
    // Lowering the flag is all that releases the command, which then has five seconds to answer.
    t.app.flushing = false;
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(future.get().has_value());
    ASSERT_TRUE(t.wait_idle());
    expect_cleared();
}

} // namespace
