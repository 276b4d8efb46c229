// The outbox flush against the fake Jira: each operation, each failure kind, the back-off, the
// duplicate check before a retried create, moves, event order and single flight.

#include "cache/worklogs.hpp"
#include "jira/formats.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync_fixture.hpp"
#include "telemetry/tracing.hpp"

#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace kolvex;
using namespace kolvex::testing;

namespace {

constexpr std::int64_t START = 1'700'000'000'000; // 2023-11-14T22:13:20Z

std::vector<std::string> paths(std::vector<fake::FakeRequest> const& log)
{
    std::vector<std::string> out;
    for (auto const& r : log)
        out.push_back(r.method + " " + r.raw_path);
    return out;
}

}

TEST(Backoff, DoublesFromOneSecondUpToTenMinutes)
{
    Timings defaults;
    struct Case {
        std::int64_t attempts, delay_ms;
    };
    for (auto [attempts, delay] : std::initializer_list<Case> { { -3, 1'000 }, { 0, 1'000 }, { 1, 2'000 }, { 9, 512'000 },
             { 10, 600'000 }, { 25, 600'000 }, { INT64_MAX, 600'000 } })
        EXPECT_EQ(sync::backoff_delay_ms(attempts, defaults), delay) << "attempts=" << attempts;
}

// The transactions handed to the error-reporting client.
struct RecordingReporter final : telemetry::ErrorReporter {
    void capture_error(std::string_view, std::string_view) override { }
    void add_breadcrumb(spdlog::level::level_enum, std::string_view, std::string_view) override { }
    void capture_transaction(telemetry::TransactionRecord transaction) override
    {
        std::lock_guard lock(mutex);
        transactions.push_back(std::move(transaction));
    }
    std::mutex mutex;
    std::vector<telemetry::TransactionRecord> transactions;
};

// A flush run traced: each row it sends is a span of the run's transaction, with its outcome.
TEST_F(SyncTest, EachRowAFlushSendsIsASpanOfItsTrace)
{
    start_site();
    enqueue_create("10001", "P-1", START, 1800);
    enqueue_create("10001", "P-1", START + 3'600'000, 900);
    RecordingReporter reporter;
    auto filter = telemetry::make_reporting_logger("kolvex", telemetry::parse_log_filter("info"), &reporter);
    {
        auto trace = telemetry::start_transaction(&reporter, *filter, "outbox flush", "sync.flush");
        asio::co_spawn(t.runtime.control(), sync::flush_loop(t.app, &trace), asio::use_future).get();
        // Jira fails the next row: its span says so.
        site->server.inject("POST", fake::WORKLOGS_PATH, fake::FakeResponse::text(500, "down"), 1);
        enqueue_create("10001", "P-1", START + 7'200'000, 600);
        asio::co_spawn(t.runtime.control(), sync::flush_loop(t.app, &trace), asio::use_future).get();
    }
    ASSERT_EQ(reporter.transactions.size(), 1u);
    auto const& sent = reporter.transactions[0];
    EXPECT_EQ(sent.name, "outbox flush");
    EXPECT_EQ(sent.root.op, "sync.flush");
    std::vector<std::pair<std::string, std::string>> spans;
    for (auto const& span : sent.spans) {
        spans.emplace_back(span.op, span.status);
        EXPECT_EQ(span.parent_span_id, sent.root.span_id);
        EXPECT_LE(span.start, span.end);
    }
    EXPECT_EQ(spans, (std::vector<std::pair<std::string, std::string>> { { "jira.worklog.create", "ok" }, { "jira.worklog.create", "ok" }, { "jira.worklog.create", "aborted" } }));
}

TEST_F(SyncTest, FirstCreateIsPostedWithoutLookingAndReconciled)
{
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 3600, "wrote tests");
    flush();

    EXPECT_EQ(paths(site->server.requests()), (std::vector<std::string> { "POST /rest/api/3/issue/10001/worklog" }));
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].time_spent_seconds, 3600u);
    EXPECT_EQ(saved[0].started, jira::format_jira_datetime(START));

    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-reconciled", "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.sink.events()[0].payload.dump(), R"({"tempId":")" + local + R"(","realId":")" + saved[0].id + R"("})");
    EXPECT_EQ(t.sink.events()[1].payload, START);
    EXPECT_EQ(t.sink.events()[2].payload.dump(), R"({"count":0,"failed":0,"otherSites":0})");
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
    EXPECT_EQ(worklog_state(local), std::nullopt);
    EXPECT_TRUE(queue_rows().empty());
}

// A create tried before looks on Jira first. Only the user's own worklog, close enough in start
// and length, and not already another local worklog's, is taken in place of posting again.
TEST_F(SyncTest, RetriedCreateAdoptsOnlyTheUsersOwnMatchingWorklog)
{
    start_site();
    // A worklog the user made earlier through this app (held by its local row).
    enqueue_create("10003", "P-3", START, 3600);
    flush();
    ASSERT_EQ(site->model.worklogs_of("10003").size(), 1u);

    struct Case {
        char const* name;
        char const* author; // null: nothing seeded
        std::int64_t seeded_start;
        std::uint64_t seeded_seconds;
        bool adopted;
    };
    Case const cases[] = {
        { "40 s apart, 50 s shorter", JiraSite::my_account, START + 40'000, 3550, true },
        { "60 s apart exactly", JiraSite::my_account, START - 60'000, 3600, true },
        { "61 s apart", JiraSite::my_account, START + 61'000, 3600, false },
        { "60 s shorter", JiraSite::my_account, START, 3540, false },
        { "a colleague's identical worklog", JiraSite::colleague_account, START, 3600, false },
    };
    int issue = 20;
    for (auto const& c : cases) {
        auto issue_id = std::to_string(100 + issue);
        auto key = "Q-" + std::to_string(issue++);
        site->model.add_issue({ .id = issue_id, .key = key, .fields = Json { { "summary", c.name } } });
        auto seeded = site->model.add_worklog({ .id = "", .issue_id = issue_id, .author_account_id = c.author, .started = jira::format_jira_datetime(c.seeded_start), .time_spent_seconds = c.seeded_seconds });
        auto local = enqueue_create(issue_id, key, START, 3600);
        // The first try went out but its outcome never came back.
        auto listed = cache::list_queued_ops(db()).value();
        ASSERT_EQ(listed.size(), 1u);
        ASSERT_TRUE(cache::set_pending_in_flight(db(), listed[0].id).value().has_value());
        ASSERT_TRUE(cache::mark_sent(db(), listed[0].id).has_value());
        ASSERT_TRUE(cache::requeue_offline(db(), listed[0].id).has_value());
        site->server.clear_requests();
        t.sink.clear();

        flush();
        auto log = paths(site->server.requests());
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log[0], "GET /rest/api/3/issue/" + issue_id + "/worklog") << c.name; // looked first, where it posts
        EXPECT_EQ(site->count("POST"), c.adopted ? 0u : 1u) << c.name;
        auto reconciled = t.sink.named(events::worklog_reconciled);
        ASSERT_EQ(reconciled.size(), 1u) << c.name;
        EXPECT_EQ(reconciled[0].payload["tempId"], local);
        if (c.adopted)
            EXPECT_EQ(reconciled[0].payload["realId"], seeded) << c.name;
        else
            EXPECT_NE(reconciled[0].payload["realId"], seeded) << c.name;
        EXPECT_EQ(worklog_state(reconciled[0].payload["realId"].get<std::string>()), "synced") << c.name;
        EXPECT_TRUE(queue_rows().empty()) << c.name;
    }

    // The user's own identical worklog that another local worklog already stands for is not
    // taken either: both are the user's, and both must exist.
    auto local = enqueue_create("10003", "P-3", START, 3600);
    auto listed = cache::list_queued_ops(db()).value();
    ASSERT_TRUE(cache::set_pending_in_flight(db(), listed[0].id).value().has_value());
    ASSERT_TRUE(cache::mark_sent(db(), listed[0].id).has_value());
    ASSERT_TRUE(cache::requeue_offline(db(), listed[0].id).has_value());
    site->server.clear_requests();
    flush();
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_EQ(site->model.worklogs_of("10003").size(), 2u);
    (void)local;
}

TEST_F(SyncTest, EditOfAWorklogStillKnownByItsLocalIdWaitsWithGrowingDelays)
{
    start_site();
    t.app.timings = Timings {}; // the real back-off: 1 s, then 2 s
    ASSERT_TRUE(db().lock()
                    .run("INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, duration_sec, "
                         "local_worklog_id, created_at_ms, updated_at_ms) VALUES ('update', 'k', '10001', 'tmp_9', 60, "
                         "'tmp_9', 0, 0)")
                    .has_value());
    auto now = t.clock.now();
    flush();
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].next_attempt_ms, now + 1'000);
    EXPECT_EQ(rows[0].last_error, "waiting for create to sync");

    flush(); // not due yet: nothing happens
    EXPECT_EQ(queue_rows()[0].attempts, 1);
    t.clock.advance(1'000);
    flush();
    EXPECT_EQ(queue_rows()[0].attempts, 2);
    EXPECT_EQ(queue_rows()[0].next_attempt_ms, now + 1'000 + 2'000);
    EXPECT_EQ(site->server.request_count(), 0u);
    EXPECT_TRUE(sync::is_online(t.app));
}

TEST_F(SyncTest, ServerErrorDefersTheRowWithItsTextAndStopsTheRun)
{
    start_site();
    auto jira_id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 600 });
    ASSERT_TRUE(cache::enqueue_update(db(), "10001", jira_id, START, 900, std::string("more")).has_value());
    enqueue_create("10002", "P-2", START, 600);
    site->server.inject("PUT", fake::WORKLOG_PATH, fake::FakeResponse::text(500, "Internal trouble"));
    flush();

    EXPECT_EQ(paths(site->server.requests()), (std::vector<std::string> { "PUT /rest/api/3/issue/10001/worklog/" + jira_id }));
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].op, "update");
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].last_error, "API error (500): Internal trouble");
    EXPECT_EQ(rows[0].next_attempt_ms, t.clock.now() + sync::backoff_delay_ms(0, t.app.timings));
    EXPECT_EQ(rows[1].attempts, 0); // the run stopped before it
    EXPECT_TRUE(sync::is_online(t.app));
    EXPECT_EQ(t.sink.count(events::connectivity_changed), 0u);
}

// However long Jira asks to wait, a queued write is tried again within the longest back-off.
TEST_F(SyncTest, RateLimitWaitIsCappedAtTheLongestBackoff)
{
    start_site();
    t.app.timings.retry_cap = Timings {}.retry_cap; // the product's: 10 minutes
    struct Case {
        std::string header;
        std::int64_t delay_ms;
    };
    for (auto const& c : { Case { "599", 599'000 }, Case { "600", 600'000 }, Case { "601", 600'000 }, Case { "86400", 600'000 },
             Case { "99999999999", 600'000 } }) {
        enqueue_create("10001", "P-1", START, 600);
        auto limited = fake::FakeResponse::text(429, "slow down");
        limited.headers.emplace_back("Retry-After", c.header);
        site->server.inject("POST", fake::WORKLOGS_PATH, limited);
        flush();
        auto rows = queue_rows();
        ASSERT_EQ(rows.size(), 1u) << c.header;
        EXPECT_EQ(rows[0].next_attempt_ms, t.clock.now() + c.delay_ms) << c.header;
        t.clock.advance(c.delay_ms);
        flush();
        EXPECT_TRUE(queue_rows().empty()) << c.header << ": tried again once the capped wait is over";
    }
}

// A 429, or a 503 with "Retry-After" (Jira's answer when a resource limit is reached).
TEST_F(SyncTest, RateLimitWaitsAsLongAsJiraAsks)
{
    start_site();
    t.app.timings.retry_cap = Timings {}.retry_cap; // the wait asked for is below the product's cap
    auto busy = fake::FakeResponse::text(503, "Service unavailable");
    busy.headers.emplace_back("Retry-After", "120");
    std::size_t posts = 0;
    for (auto const& limit : { fake::rate_limited(120), busy }) {
        enqueue_create("10001", "P-1", START, 600);
        site->server.inject("POST", fake::WORKLOGS_PATH, limit);
        flush();
        auto rows = queue_rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].next_attempt_ms, t.clock.now() + 120'000) << limit.status;
        EXPECT_TRUE(rows[0].last_error->starts_with("API error (" + std::to_string(limit.status) + "): "));
        EXPECT_TRUE(sync::is_online(t.app));

        t.clock.advance(119'999);
        flush();
        EXPECT_EQ(site->count("POST"), posts + 1); // still waiting
        t.clock.advance(1);
        flush();
        EXPECT_EQ(site->count("POST"), posts + 2);
        EXPECT_TRUE(queue_rows().empty());
        posts += 2;
    }
}

TEST_F(SyncTest, NetworkFailurePutsTheRowBackAtOnceAndGoesOffline)
{
    connect_app(t.app, fake::refused_base_url());
    ASSERT_TRUE(cache::enqueue_delete(db(), "10001", "30001").has_value());
    flush();
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].next_attempt_ms, std::nullopt);
    EXPECT_FALSE(sync::is_online(t.app));
    EXPECT_EQ(t.sink.count(events::connectivity_changed), 1u);

    flush(); // offline: a run takes nothing
    EXPECT_EQ(queue_rows()[0].attempts, 1);
}

TEST_F(SyncTest, DeleteOfAWorklogJiraNoLongerHasCountsAsDone)
{
    start_site();
    std::vector<cache::WorklogUpsert> fetched { { "30001", "10001", "P-1", JiraSite::my_account, std::nullopt, START, 600 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
    ASSERT_TRUE(cache::enqueue_delete(db(), "10001", "30001").has_value());
    flush();
    EXPECT_EQ(site->count("DELETE"), 1u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(worklog_state("30001"), std::nullopt);
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
}

// Jira's document format has no empty text node (the fake refuses one as Jira does): a new
// worklog without a comment carries only its start and duration, whether the comment is absent or
// empty, on a create and on a move; an edit clears a comment with an empty paragraph and leaves it
// alone when it names none.
TEST_F(SyncTest, AWorklogWithoutACommentSendsNoCommentField)
{
    start_site();
    auto const body = R"({"started":")" + jira::format_jira_datetime(START) + R"(","timeSpentSeconds":600})";
    for (auto const& comment : { std::optional<std::string> {}, std::optional<std::string> { "" } }) {
        site->server.clear_requests();
        enqueue_create("10001", "P-1", START, 600, comment);
        flush();
        auto log = site->server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "POST");
        EXPECT_EQ(log[0].body, body) << (comment ? "empty comment" : "no comment");
        EXPECT_TRUE(queue_rows().empty());
    }
    auto const jira_id = site->model.worklogs_of("10001").at(0).id;

    site->server.clear_requests();
    ASSERT_TRUE(cache::enqueue_move(db(), JiraSite::my_account, "10001", jira_id, "P-1", "10002", "P-2", START, 600, std::string())
                    .has_value());
    flush();
    auto log = site->server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method + " " + log[0].body, "POST " + body);
    EXPECT_TRUE(queue_rows().empty());
    auto const moved_id = site->model.worklogs_of("10002").at(0).id;

    struct Edit {
        std::optional<std::string> comment;
        std::string body;
    };
    for (auto const& edit : { Edit { std::nullopt, R"({"timeSpentSeconds":900})" },
             Edit { "", R"({"timeSpentSeconds":900,"comment":{"content":[{"content":[],"type":"paragraph"}],"type":"doc","version":1}})" } }) {
        site->server.clear_requests();
        ASSERT_TRUE(cache::enqueue_update(db(), "10002", moved_id, std::nullopt, 900, edit.comment).has_value());
        flush();
        log = site->server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method + " " + log[0].body, "PUT " + edit.body);
        EXPECT_TRUE(queue_rows().empty()) << "Jira took the edit";
    }
}

class MoveTest : public SyncTest {
protected:
    // The user's worklog on P-1, in Jira and in the store, moved to P-2.
    std::string old_id;
    std::string moved_local;

    void SetUp() override
    {
        SyncTest::SetUp();
        start_site();
        old_id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 1800 });
        std::vector<cache::WorklogUpsert> fetched { { old_id, "10001", "P-1", JiraSite::my_account, std::string("c"), START, 1800 } };
        ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
        auto moved = cache::enqueue_move(db(), JiraSite::my_account, "10001", old_id, "P-1", "10002", "P-2", START, 1800,
            std::string("c"));
        ASSERT_TRUE(moved.has_value());
        moved_local = moved.value();
    }
};

TEST_F(MoveTest, MoveCreatesOnTheNewIssueThenDeletesTheOld)
{
    flush();
    EXPECT_EQ(paths(site->server.requests()), (std::vector<std::string> { "POST /rest/api/3/issue/10002/worklog", "DELETE /rest/api/3/issue/10001/worklog/" + old_id }));
    EXPECT_TRUE(site->model.worklogs_of("10001").empty());
    ASSERT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-reconciled", "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(worklog_state(old_id), std::nullopt);
    EXPECT_EQ(worklog_state(site->model.worklogs_of("10002")[0].id), "synced");
}

TEST_F(MoveTest, RefusedDeleteKeepsBothWithAWarning)
{
    // Jira's worklog endpoints answer a missing permission with 400.
    site->server.inject("DELETE", fake::WORKLOG_PATH, fake::FakeResponse::text(400, "You may not"));
    flush();
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-reconciled", "sync-warning", "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.sink.named(events::sync_warning)[0].payload.dump(),
        R"({"message":"Original worklog still exists on P-1","issueKey":"P-1"})");
    EXPECT_EQ(worklog_state(old_id), "synced"); // shown again
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_TRUE(sync::is_online(t.app));
}

// Jira out of reach for the delete step: the old worklog must still go, or the time is booked
// twice. The row becomes a plain delete of it, sent once Jira is back.
TEST_F(MoveTest, DeleteStepCutOffIsQueuedAsAPlainDelete)
{
    site->server.inject("DELETE", fake::WORKLOG_PATH, fake::FakeResponse::cut_body(200, "{", 50));
    flush();
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_FALSE(sync::is_online(t.app));
    EXPECT_EQ(t.sink.count(events::sync_warning), 0u);
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].op, "delete");
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].worklog_id, old_id);
    EXPECT_EQ(rows[0].local_worklog_id, old_id);
    EXPECT_EQ(rows[0].next_attempt_ms, std::nullopt);
    EXPECT_EQ(worklog_state(old_id), "pending_delete"); // still hidden

    sync::set_online(t.app, true); // Jira answers again: one flush
    ASSERT_TRUE(t.wait_idle());
    EXPECT_TRUE(site->model.worklogs_of("10001").empty());
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(worklog_state(old_id), std::nullopt);
}

TEST_F(SyncTest, MoveOfAWorklogWhoseCreateIsOnItsWayWaits)
{
    start_site();
    ASSERT_TRUE(db().lock()
                    .run("INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, new_issue_id, "
                         "new_issue_key, old_issue_key, started_at_ms, duration_sec, local_worklog_id, created_at_ms, "
                         "updated_at_ms) VALUES ('move', 'k', '10001', 'tmp_4', '10002', 'P-2', 'P-1', 0, 60, 'tmp_5', 0, 0)")
                    .has_value());
    flush();
    EXPECT_EQ(site->server.request_count(), 0u);
    EXPECT_EQ(queue_rows()[0].last_error, "waiting for create to sync");
}

TEST_F(SyncTest, UnknownOperationIsDroppedWithoutARequest)
{
    start_site();
    ASSERT_TRUE(db().lock()
                    .run("INSERT INTO pending_writes (op, idempotency_key, issue_id, created_at_ms, updated_at_ms) "
                         "VALUES ('archive', 'k', '10001', 0, 0)")
                    .has_value());
    enqueue_create("10002", "P-2", START, 600);
    flush();
    EXPECT_EQ(paths(site->server.requests()), (std::vector<std::string> { "POST /rest/api/3/issue/10002/worklog" }));
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(t.sink.count(events::worklog_saved), 1u); // only the create's
}

TEST_F(SyncTest, WithoutSettingsARunSendsNothingButReportsTheCount)
{
    enqueue_create("10001", "P-1", START, 600);
    flush();
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "pending-writes-changed" }));
    EXPECT_EQ(queue_rows()[0].attempts, 0);
}

TEST_F(SyncTest, RacingTriggersGiveOneRun)
{
    start_site();
    // The first run's create is held at Jira, so every other trigger meets that run under way,
    // however slowly the machine schedules them.
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    enqueue_create("10001", "P-1", START, 600);
    auto first = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));
    auto second = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    sync::trigger_flush(t.app);
    second.get();
    ASSERT_TRUE(t.wait_idle()); // the trigger's task, dropped as the second was
    EXPECT_TRUE(t.app.flushing.load());
    site->server.release_held();
    first.get();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(site->count("POST"), 1u);
    // One run's counts (after the row and at its end); dropped requests report nothing.
    EXPECT_EQ(t.sink.count(events::pending_writes_changed), 2u);
    EXPECT_FALSE(t.app.flushing.load());
}

// Jira saves the worklog but the answer is lost on the way. The retry finds it and takes it:
// Jira ends with exactly one worklog.
TEST_F(SyncTest, LostAnswerToACreateNeverBooksTheTimeTwice)
{
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 2700, "review");
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::CutBody);
    flush();
    ASSERT_EQ(site->model.worklogs_of("10001").size(), 1u); // saved in Jira
    EXPECT_FALSE(sync::is_online(t.app));
    ASSERT_EQ(queue_rows().size(), 1u);
    EXPECT_EQ(queue_rows()[0].attempts, 1);

    sync::set_online(t.app, true);
    ASSERT_TRUE(t.wait_idle());
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(site->count("POST"), 1u);
    auto reconciled = t.sink.named(events::worklog_reconciled);
    ASSERT_EQ(reconciled.size(), 1u);
    EXPECT_EQ(reconciled[0].payload.dump(), R"({"tempId":")" + local + R"(","realId":")" + saved[0].id + R"("})");
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
    EXPECT_TRUE(queue_rows().empty());
}

// Jira saves the worklog, the answer is lost, and the user changes the worklog before the retry.
// The change must not alter the values the retry looks for: an edit ends as one worklog carrying
// the edit, a delete ends as no worklog (not as one that Jira keeps and the user no longer sees).
class LostAnswerTest : public SyncTest {
protected:
    std::string create_whose_answer_is_lost()
    {
        start_site();
        auto local = enqueue_create("10001", "P-1", START, 2700, "review");
        site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::CutBody);
        flush();
        EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u); // saved in Jira
        EXPECT_FALSE(sync::is_online(t.app));
        return local;
    }

    void come_back_online()
    {
        sync::set_online(t.app, true);
        ASSERT_TRUE(t.wait_idle());
        EXPECT_TRUE(queue_rows().empty());
        EXPECT_EQ(site->count("POST"), 1u);
    }
};

TEST_F(LostAnswerTest, AnEditBeforeTheRetryEndsAsOneEditedWorklog)
{
    auto local = create_whose_answer_is_lost();
    ASSERT_TRUE(cache::enqueue_update(db(), "10001", local, START, 3600, std::string("longer")).has_value());
    come_back_online();
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].time_spent_seconds, 3600u);
    EXPECT_EQ(saved[0].comment, jira::make_adf_comment("longer"));
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
}

TEST_F(LostAnswerTest, ADeleteBeforeTheRetryEndsAsNoWorklog)
{
    auto local = create_whose_answer_is_lost();
    ASSERT_TRUE(cache::enqueue_delete(db(), "10001", local).has_value());
    come_back_online();
    EXPECT_TRUE(site->model.worklogs_of("10001").empty());
}

// An edit made while the worklog's create is on its way to Jira is not lost: the create is
// reconciled, the edit follows it to the Jira id, and Jira ends with the edited values.
TEST_F(SyncTest, EditMadeWhileItsCreateIsInFlightFollowsIt)
{
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 3600, "first");
    // The create is held at Jira until the change below is made.
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    auto run = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));
    ASSERT_TRUE(cache::enqueue_update(db(), "10001", local, START, 5400, std::string("second")).has_value());
    site->server.release_held();
    run.get();

    auto log = paths(site->server.requests());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "POST /rest/api/3/issue/10001/worklog");
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(log[1], "PUT /rest/api/3/issue/10001/worklog/" + saved[0].id);
    EXPECT_EQ(saved[0].time_spent_seconds, 5400u);
    EXPECT_EQ(saved[0].comment, jira::make_adf_comment("second"));
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
    EXPECT_TRUE(queue_rows().empty());
}

// The user connects another site while a run is sending: what is left in the queue goes to the
// new site with the new credentials, never to the old one.
TEST_F(SyncTest, ARunStopsWhenTheConnectionChangesUnderIt)
{
    start_site();
    JiraSite second;
    enqueue_create("10001", "P-1", START, 600);
    enqueue_create("10002", "P-2", START, 600);
    // The create is held at Jira until the change below is made.
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    auto run = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));
    connect_app(t.app, second.base_url());
    site->server.release_held();
    run.get();
    EXPECT_EQ(site->count("POST"), 1u); // the request under way finished; nothing more went there
    EXPECT_EQ(queue_rows().size(), 1u);

    flush();
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_EQ(paths(second.server.requests()), (std::vector<std::string> { "POST /rest/api/3/issue/10002/worklog" }));
    EXPECT_TRUE(queue_rows().empty());
}
