// The connectivity state, its events, the connectivity loop and the two sync commands.

#include "host/dispatcher.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync_fixture.hpp"

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace kolvex;
using namespace kolvex::testing;

namespace {

std::vector<std::string> dumps(std::vector<RecordedEvent> const& events)
{
    std::vector<std::string> out;
    for (auto const& e : events)
        out.push_back(e.payload.dump());
    return out;
}

}

TEST_F(SyncTest, SetOnlineReportsOnlyChangesWithTheirTime)
{
    sync::set_online(t.app, true); // already online: nothing, since stays 0
    EXPECT_EQ(sync::get_connectivity(t.app.connectivity).since, 0);

    t.clock.set(5'000);
    sync::set_online(t.app, false);
    t.clock.set(6'000);
    sync::set_online(t.app, false);
    t.clock.set(7'000);
    sync::set_online(t.app, true);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(dumps(t.sink.named(events::connectivity_changed)),
        (std::vector<std::string> { R"({"online":false,"since":5000})", R"({"online":true,"since":7000})" }));
    auto state = sync::get_connectivity(t.app.connectivity);
    EXPECT_TRUE(state.online);
    EXPECT_EQ(state.since, 7'000);
}

TEST_F(SyncTest, GoingOnlineStartsOneFlushGoingOfflineNone)
{
    start_site();
    enqueue_create("10001", "P-1", 1'700'000'000'000, 600);
    t.app.connectivity.set({ false, 0 });
    sync::set_online(t.app, false); // no change
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(site->count("POST"), 0u);

    sync::set_online(t.app, true);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
}

TEST_F(SyncTest, RacingChangesReachThePagesInTheOrderTheyHappened)
{
    // Without a store or settings a flush started by going online ends at once.
    t.app.db.reset();
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) { }
            for (int n = 0; n < 200; ++n)
                sync::set_online(t.app, (n + i) % 2 == 0);
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(t.wait_idle());
    auto events = t.sink.named(events::connectivity_changed);
    ASSERT_FALSE(events.empty());
    // Every event is a change from the one before it, and the last one is the final state.
    bool previous = true;
    for (auto const& e : events) {
        EXPECT_NE(e.payload["online"].get<bool>(), previous);
        previous = e.payload["online"].get<bool>();
    }
    EXPECT_EQ(previous, sync::is_online(t.app));
}

TEST_F(SyncTest, WarningNamesTheIssueKeyElseTheOldOne)
{
    struct Case {
        std::optional<std::string> issue_key, old_issue_key;
        char const* expected;
    };
    Case const cases[] = {
        { "P-1", "P-9", R"({"message":"m","issueKey":"P-1"})" },
        { std::nullopt, "P-9", R"({"message":"m","issueKey":"P-9"})" },
        { "", "P-9", R"({"message":"m","issueKey":"P-9"})" }, // a move's empty key
        { std::nullopt, std::nullopt, R"({"message":"m","issueKey":null})" },
    };
    for (auto const& c : cases) {
        t.sink.clear();
        cache::PendingOp op;
        op.op = cache::OpKind::Move;
        op.issue_key = c.issue_key;
        op.old_issue_key = c.old_issue_key;
        sync::emit_warning(t.app, op, "m");
        ASSERT_EQ(t.sink.named(events::sync_warning).size(), 1u);
        EXPECT_EQ(t.sink.named(events::sync_warning)[0].payload.dump(), c.expected);
    }
    sync::emit_reconciled(t.app, "tmp_1", "20001");
    EXPECT_EQ(t.sink.named(events::worklog_reconciled)[0].payload.dump(), R"({"tempId":"tmp_1","realId":"20001"})");
}

TEST_F(SyncTest, SyncCommandsAnswerFromTheStateAndTheQueue)
{
    host::Dispatcher dispatcher(t.app);
    EXPECT_EQ(dispatcher.call("get_connectivity").value().dump(), R"({"online":true,"since":0})");
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":0,"failed":0,"otherSites":0})");
    enqueue_create("10001", "P-1", 1'000, 600);
    enqueue_create("10002", "P-2", 2'000, 600);
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":2,"failed":0,"otherSites":0})");

    // A store that fails answers zeros rather than an error.
    ASSERT_TRUE(db().lock().exec("DROP TABLE pending_writes").has_value());
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":0,"failed":0,"otherSites":0})");
    t.sink.clear();
    sync::emit_pending_count(t.app); // and no count event
    EXPECT_EQ(t.sink.count(events::pending_writes_changed), 0u);
}

TEST_F(SyncTest, ProbeWhileOnlineFlushesOnlyWhenWritesWait)
{
    // No settings: each flush ends at once but still reports the counts, which shows it ran.
    auto probe = [&] { asio::co_spawn(t.runtime.control(), sync::probe_once(t.app), asio::use_future).get(); };
    probe();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.sink.count(events::pending_writes_changed), 0u);

    enqueue_create("10001", "P-1", 1'000, 600);
    enqueue_create("10002", "P-2", 2'000, 600);
    probe();
    ASSERT_TRUE(t.wait_idle());
    probe();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(dumps(t.sink.named(events::pending_writes_changed)),
        (std::vector<std::string> { R"({"count":2,"failed":0,"otherSites":0})", R"({"count":2,"failed":0,"otherSites":0})" }));
    EXPECT_TRUE(sync::is_online(t.app)); // the loop never goes offline by itself
}

TEST_F(SyncTest, ProbeStaysOfflineWithoutSettingsOrWhileJiraIsOutOfReach)
{
    t.app.connectivity.set({ false, 0 });
    auto probe = [&] { asio::co_spawn(t.runtime.control(), sync::probe_once(t.app), asio::use_future).get(); };
    probe(); // no settings file
    connect_app(t.app, fake::refused_base_url());
    probe(); // connection refused
    ASSERT_TRUE(t.wait_idle());
    EXPECT_FALSE(sync::is_online(t.app));
    EXPECT_EQ(t.sink.count(events::connectivity_changed), 0u);
}

TEST_F(SyncTest, ProbeTakesAnyAnswerAsOnlineEvenARefusal)
{
    start_site();
    t.app.connectivity.set({ false, 0 });
    // A wrong token: Jira answers 401, which still proves the site is reachable.
    ASSERT_TRUE(jira::JiraConfig::save(*t.app.secrets, site->base_url(), JiraSite::my_email, "wrong-token", std::nullopt,
        std::nullopt)
                    .has_value());
    t.clock.set(42'000);
    asio::co_spawn(t.runtime.control(), sync::probe_once(t.app), asio::use_future).get();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(dumps(t.sink.named(events::connectivity_changed)), (std::vector<std::string> { R"({"online":true,"since":42000})" }));
    EXPECT_EQ(t.sink.count(events::pending_writes_changed), 1u); // the flush it started
}

// Jira out of reach on a port, then a site comes up on that same port: the loop finds it once,
// the application goes online once, and the waiting write is sent once.
TEST_F(SyncTest, LoopFindsJiraBackOnTheSamePortAndFlushesOnce)
{
    auto refused = fake::refused_base_url();
    connect_app(t.app, refused);
    enqueue_create("10001", "P-1", 1'700'000'000'000, 1800, "work");
    sync::trigger_flush(t.app); // goes offline on the refused connection
    ASSERT_TRUE(t.sink.wait_for_count(events::connectivity_changed, 1));
    EXPECT_FALSE(sync::is_online(t.app));

    sync::spawn_probe_loop(t.app);
    std::this_thread::sleep_for(t.app.timings.probe_period * 3);
    EXPECT_EQ(t.sink.count(events::connectivity_changed), 1u); // still offline, no event

    JiraSite back(port_of(refused));
    ASSERT_TRUE(t.sink.wait_for_count(events::connectivity_changed, 2));
    ASSERT_TRUE(t.sink.wait_for([](auto const& events) {
        return !events.empty() && events.back().name == events::pending_writes_changed
            && events.back().payload["count"] == 0;
    },
        10s))
        << ::testing::PrintToString(t.sink.names());
    std::this_thread::sleep_for(t.app.timings.probe_period * 3); // more cycles change nothing
    ASSERT_TRUE(t.wait_idle());

    auto changes = t.sink.named(events::connectivity_changed);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].payload["online"], true);
    // The whole story: offline with the write kept, then one run that sends it (counts during and
    // at the end of the run), and nothing after.
    EXPECT_EQ(t.sink.names(),
        (std::vector<std::string> { "connectivity-changed", "pending-writes-changed", "connectivity-changed",
            "worklog-reconciled", "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(back.count("POST"), 1u);
    auto saved = back.model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].time_spent_seconds, 1800u);
    EXPECT_EQ(saved[0].author_account_id, JiraSite::my_account);
    t.runtime.shutdown(); // the loop stops talking to `back` before it goes away
}
