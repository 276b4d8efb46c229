// Writes Jira refuses for good end: the row leaves the queue, the worklog's row shows the refusal
// with Jira's error, "sync-warning" says so once, and the rows queued behind go on. Answers a
// retry may change keep the row queued and hold the rest back as before.

#include "host/dispatcher.hpp"
#include "cache/worklogs.hpp"
#include "jira/client.hpp"
#include "jira/formats.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync_fixture.hpp"

using namespace kolvex;
using namespace kolvex::testing;

namespace {

constexpr std::int64_t START = 1'700'000'000'000; // 2023-11-14T22:13:20Z

struct Case {
    cache::OpKind op;
    int status;
    // What the worklog rows show after one flush (none: the row is gone from the store).
    std::optional<std::string> worklog_state; // the worklog written (a move: its new worklog)
    std::optional<std::string> source_state; // a move's source; an update or delete: unused
    bool ended; // the row left the queue and the next row was sent
    bool warned;
};

std::string case_name(::testing::TestParamInfo<Case> const& info)
{
    return std::string(cache::op_text(info.param.op)) + "_" + std::to_string(info.param.status);
}

class RefusedTest : public SyncTest, public ::testing::WithParamInterface<Case> {
protected:
    std::optional<std::string> worklog_error(std::string const& worklog_id)
    {
        auto row = cache::get_worklog(db(), worklog_id);
        EXPECT_TRUE(row.has_value());
        return row.has_value() && row.value() ? row.value()->sync_error : std::nullopt;
    }

    // The user's worklog on P-1, in Jira and in the store.
    std::string jira_worklog()
    {
        auto id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 1800 });
        std::vector<cache::WorklogUpsert> fetched { { id, "10001", "P-1", JiraSite::my_account, std::string("c"), START, 1800 } };
        EXPECT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
        return id;
    }
};

TEST_P(RefusedTest, TerminalAnswersEndTheRowRetryableOnesKeepIt)
{
    auto const& c = GetParam();
    start_site();
    std::string written; // the worklog whose row shows the outcome
    std::optional<std::string> source;
    char const* method = "POST";
    char const* path = fake::WORKLOGS_PATH;
    switch (c.op) {
    case cache::OpKind::Create:
        written = enqueue_create("10001", "P-1", START, 600, std::string("note"));
        break;
    case cache::OpKind::Update:
        written = jira_worklog();
        ASSERT_TRUE(cache::enqueue_update(db(), "10001", written, START, 900, std::string("more")).has_value());
        method = "PUT";
        path = fake::WORKLOG_PATH;
        break;
    case cache::OpKind::Delete:
        written = jira_worklog();
        ASSERT_TRUE(cache::enqueue_delete(db(), "10001", written).has_value());
        method = "DELETE";
        path = fake::WORKLOG_PATH;
        break;
    case cache::OpKind::Move: {
        source = jira_worklog();
        auto moved = cache::enqueue_move(db(), JiraSite::my_account, "10001", *source, "P-1", "10002", "P-2", START, 1800,
            std::string("c"));
        ASSERT_TRUE(moved.has_value());
        written = moved.value();
        break;
    }
    case cache::OpKind::Unknown:
        FAIL();
    }
    // Another worklog queued behind: a refusal must not hold it back.
    auto behind = enqueue_create("10003", "P-3", START + 60'000, 300);
    auto refusal = fake::FakeResponse::json(c.status, Json { { "errorMessages", Json::array({ "No." }) }, { "errors", Json::object() } });
    if (c.status == 429)
        refusal.headers.emplace_back("Retry-After", "5");
    site->server.inject(method, path, refusal);
    flush();

    auto const error_text = "API error (" + std::to_string(c.status) + "): {\"errorMessages\":[\"No.\"],\"errors\":{}}";
    EXPECT_EQ(worklog_state(written), c.worklog_state);
    if (c.worklog_state == "failed" || c.worklog_state == "gone") {
        EXPECT_EQ(worklog_error(written), error_text);
    } else if (c.worklog_state) {
        EXPECT_EQ(worklog_error(written), std::nullopt) << "no error shows outside a refusal";
    }
    if (source) {
        EXPECT_EQ(worklog_state(*source), c.source_state);
    }

    auto rows = queue_rows();
    if (c.ended) {
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(site->model.worklogs_of("10003").size(), 1u) << "the row behind went on";
        EXPECT_EQ(worklog_state(behind), std::nullopt) << "reconciled under Jira's id";
    } else {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].attempts, 1);
        EXPECT_EQ(rows[0].last_error, error_text);
        EXPECT_TRUE(site->model.worklogs_of("10003").empty()) << "a retry holds the queue as before";
    }
    auto warnings = t.sink.named(events::sync_warning);
    if (c.warned) {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].payload["message"], std::string(sync::REFUSED_BY_JIRA) + error_text);
    } else {
        EXPECT_TRUE(warnings.empty());
    }
    EXPECT_TRUE(sync::is_online(t.app));

    // A second run changes nothing more: the refused row is not sent again.
    auto const requests = site->server.request_count();
    t.clock.advance(600'000);
    flush();
    if (c.ended) {
        EXPECT_EQ(site->server.request_count(), requests);
    }
    EXPECT_EQ(t.sink.count(events::sync_warning), warnings.size());
}

using K = cache::OpKind;
using S = std::optional<std::string>;
S const none;

INSTANTIATE_TEST_SUITE_P(Answers, RefusedTest,
    ::testing::Values(
        // For good: 400 (a missing permission included), 404, 413. A 404 to a PUT or DELETE of a
        // worklog that Jira's list still holds is no proof it is gone: the row shows the refusal.
        Case { K::Create, 400, "failed", none, true, true },
        Case { K::Create, 404, "failed", none, true, true }, Case { K::Create, 413, "failed", none, true, true },
        Case { K::Update, 400, "failed", none, true, true },
        Case { K::Update, 404, "failed", none, true, true }, Case { K::Update, 413, "failed", none, true, true },
        Case { K::Delete, 400, "failed", none, true, true },
        Case { K::Delete, 404, "failed", none, true, true },
        Case { K::Delete, 413, "failed", none, true, true },
        Case { K::Move, 400, "failed", "synced", true, true },
        Case { K::Move, 404, "failed", "synced", true, true }, Case { K::Move, 413, "failed", "synced", true, true },
        // A retry may change them: 401 and 403 (the login, mended with the connection), 408, 409,
        // 429, 500, 503.
        Case { K::Create, 403, "pending_create", none, false, false }, Case { K::Update, 403, "pending_update", none, false, false },
        Case { K::Delete, 403, "pending_delete", none, false, false },
        Case { K::Move, 403, "pending_create", "pending_delete", false, false },
        Case { K::Create, 401, "pending_create", none, false, false }, Case { K::Create, 408, "pending_create", none, false, false },
        Case { K::Create, 409, "pending_create", none, false, false }, Case { K::Create, 429, "pending_create", none, false, false },
        Case { K::Create, 500, "pending_create", none, false, false }, Case { K::Create, 503, "pending_create", none, false, false },
        Case { K::Update, 401, "pending_update", none, false, false }, Case { K::Update, 429, "pending_update", none, false, false },
        Case { K::Update, 500, "pending_update", none, false, false },
        Case { K::Delete, 401, "pending_delete", none, false, false }, Case { K::Delete, 429, "pending_delete", none, false, false },
        Case { K::Delete, 503, "pending_delete", none, false, false },
        Case { K::Move, 401, "pending_create", "pending_delete", false, false },
        Case { K::Move, 408, "pending_create", "pending_delete", false, false },
        Case { K::Move, 500, "pending_create", "pending_delete", false, false }),
    case_name);

// The report's case: a create for an issue Jira does not have, tried once before with its answer
// lost, and an edit and a delete queued behind it on its local id. The create ends on its 404;
// the edit goes with it (the row keeps the edited values and shows the refusal), the delete
// removes the worklog locally, and the next worklog is sent in the same run.
TEST_F(SyncTest, ARefusedCreateTakesTheWritesQueuedOnItAndTheQueueGoesOn)
{
    start_site();
    auto edited = enqueue_create("99999", "NOPE-1", START, 600);
    auto deleted = enqueue_create("99999", "NOPE-1", START + 1000, 600);
    {
        // Both were sent before and their answers lost: what follows queues behind them.
        auto guard = db().lock();
        ASSERT_TRUE(guard.run("UPDATE pending_writes SET attempts = 1").has_value());
    }
    ASSERT_TRUE(cache::enqueue_update(db(), "99999", edited, START, 900, std::string("edited")).has_value());
    ASSERT_TRUE(cache::enqueue_delete(db(), "99999", deleted).has_value());
    auto next = enqueue_create("10001", "P-1", START, 300);
    ASSERT_EQ(queue_rows().size(), 5u);

    t.clock.advance(600'000);
    t.sink.clear();
    flush();
    EXPECT_TRUE(queue_rows().empty());
    auto row = cache::get_worklog(db(), edited);
    ASSERT_TRUE(row.has_value() && row.value());
    EXPECT_EQ(row.value()->sync_state, "failed");
    EXPECT_EQ(row.value()->duration_sec, 900);
    EXPECT_EQ(row.value()->comment, "edited");
    EXPECT_TRUE(row.value()->sync_error->starts_with("API error (404): "));
    EXPECT_EQ(worklog_state(deleted), std::nullopt);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(worklog_state(next), std::nullopt) << "reconciled under Jira's id";
    EXPECT_EQ(t.sink.count(events::sync_warning), 2u) << "once for each refused create";
    EXPECT_EQ(site->count("PUT") + site->count("DELETE"), 0u) << "nothing queued on a refused create is sent";

    // The pages see the refusal; an edit or move of it is refused, a delete only removes it here.
    host::Dispatcher dispatcher(t.app);
    sync::set_online(t.app, false);
    auto range = dispatcher.call("get_worklog_range", { { "startDate", "2023-11-14" }, { "endDate", "2023-11-14" }, { "startMs", START - 3'600'000 }, { "endMs", START + 3'600'000 }, { "forceFresh", false } });
    ASSERT_TRUE(range.has_value()) << range.error();
    auto const& entries = range.value()["entries"];
    auto found = std::find_if(entries.begin(), entries.end(), [&](Json const& e) { return e["id"] == edited; });
    ASSERT_NE(found, entries.end()) << range.value().dump();
    EXPECT_EQ((*found)["syncState"], "failed");
    EXPECT_EQ((*found)["syncError"], row.value()->sync_error);

    auto update = dispatcher.call("update_worklog", { { "issueId", "99999" }, { "worklogId", edited }, { "durationSec", 60 } });
    ASSERT_TRUE(update.is_error());
    EXPECT_EQ(update.error(), "worklog was refused by Jira");
    auto move = dispatcher.call("move_worklog", { { "oldIssueId", "99999" }, { "oldWorklogId", edited }, { "oldIssueKey", "NOPE-1" }, { "newIssueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } });
    ASSERT_TRUE(move.is_error());
    EXPECT_EQ(move.error(), "worklog was refused by Jira");
    auto removed = dispatcher.call("delete_worklog", { { "issueId", "99999" }, { "worklogId", edited } });
    ASSERT_TRUE(removed.has_value()) << removed.error();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(worklog_state(edited), std::nullopt);
    EXPECT_TRUE(queue_rows().empty());
}

// A worklog Jira no longer has (its edit was answered 404, and the issue's list no longer holds it)
// only leaves the store when deleted.
TEST_F(SyncTest, AGoneWorklogIsDeletedLocallyWithoutARequest)
{
    start_site();
    auto id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 1800 });
    std::vector<cache::WorklogUpsert> fetched { { id, "10001", "P-1", JiraSite::my_account, std::nullopt, START, 1800 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
    ASSERT_TRUE(cache::enqueue_update(db(), "10001", id, START, 900, std::nullopt).has_value());
    // Someone deleted it in Jira meanwhile.
    ASSERT_TRUE(jira::JiraClient(site->base_url(), JiraSite::my_email, JiraSite::my_token).delete_worklog("10001", id).has_value());
    flush();
    EXPECT_EQ(worklog_state(id), "gone");

    site->server.clear_requests();
    host::Dispatcher dispatcher(t.app);
    auto removed = dispatcher.call("delete_worklog", { { "issueId", "10001" }, { "worklogId", id } });
    ASSERT_TRUE(removed.has_value()) << removed.error();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(worklog_state(id), std::nullopt);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(site->count("DELETE"), 0u);
}

// One damaged queue row (a value of the wrong type) is set aside with one warning and a log line;
// the rows before and after it reach Jira in the same run, and later runs leave it alone.
TEST_F(SyncTest, AnUnreadableQueueRowIsSetAsideAndTheOthersFlow)
{
    start_site();
    auto first = enqueue_create("10001", "P-1", START, 600);
    auto damaged = enqueue_create("10002", "P-2", START, 600);
    auto last = enqueue_create("10003", "P-3", START, 600);
    {
        auto guard = db().lock();
        ASSERT_TRUE(guard.run("UPDATE pending_writes SET duration_sec = 'ten minutes' WHERE local_worklog_id = ?1", damaged)
                        .has_value());
    }
    ASSERT_TRUE(cache::list_queued_ops(db()).is_error()) << "the damaged row fails the listing";
    ::testing::internal::CaptureStderr();
    flush();
    auto const log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 0u);
    EXPECT_EQ(site->model.worklogs_of("10003").size(), 1u);
    EXPECT_EQ(worklog_state(first), std::nullopt);
    EXPECT_EQ(worklog_state(last), std::nullopt);
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].local_worklog_id, damaged);
    ASSERT_TRUE(rows[0].last_error);
    EXPECT_TRUE(rows[0].last_error->starts_with("unreadable queue row: ")) << *rows[0].last_error;
    auto warnings = t.sink.named(events::sync_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].payload["message"].get<std::string>().starts_with(sync::UNREADABLE_ROW)) << warnings[0].payload.dump();
    EXPECT_NE(log.find("set aside"), std::string::npos) << log;
    auto summary = cache::pending_summary(db());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary.value().pending, 0);
    EXPECT_EQ(summary.value().failed, 1);

    auto const requests = site->server.request_count();
    flush();
    EXPECT_EQ(site->server.request_count(), requests);
    EXPECT_EQ(t.sink.count(events::sync_warning), 1u) << "said once";
}

} // namespace
