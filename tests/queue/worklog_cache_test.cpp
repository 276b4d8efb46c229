// The worklog cache: reads, the merge of fetched worklogs with its prune window, and coverage.

#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "cache/worklogs.hpp"
#include "queue/queue_fixture.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace kolvex::cache::testing {
namespace {

using Rows = std::vector<std::string>;

WorklogUpsert fetched(std::string id, std::int64_t start, std::string issue_id = "100", std::string key = "A-1")
{
    return { std::move(id), std::move(issue_id), std::move(key), "author", std::string("from jira"), start, 600 };
}

std::vector<std::string> ids(StoreResult<std::vector<CachedWorklog>> const& rows)
{
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<std::string> out;
    if (rows)
        for (auto const& row : *rows)
            out.push_back(row.worklog_id);
    return out;
}

class WorklogCacheTest : public StoreTest {
protected:
    void merge(std::string const& issue_id, std::vector<WorklogUpsert> const& items, Prune prune)
    {
        ok(replace_synced_worklogs_for_issue(db(), issue_id, items, prune));
    }
};

TEST_F(WorklogCacheTest, RangeReadsIncludeBothEndsLatestFirstAndHideDeletions)
{
    merge("100", { fetched("1", 1000), fetched("2", 2000), fetched("3", 3000), fetched("4", 3001) }, Prune::No);
    merge("200", { fetched("5", 2500, "200", "B-2") }, Prune::No);
    ok(enqueue_delete(db(), "100", "2"));

    EXPECT_EQ(ids(get_worklogs_in_range(db(), 1000, 3000)), (Rows { "3", "5", "1" }));
    EXPECT_EQ(ids(get_worklogs_in_range(db(), 1001, 2999)), (Rows { "5" }));
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "100")), (Rows { "4", "3", "1" }));
    EXPECT_EQ(ids(get_worklogs_for_issue_key(db(), "B-2")), (Rows { "5" }));
    EXPECT_EQ(ids(get_worklogs_for_issue_key(db(), "b-2")), Rows {});

    // A deleted worklog is hidden from the lists but its start is still known (the delete
    // command reads it to announce the change).
    EXPECT_EQ(ok(get_worklog_started_ms(db(), "2")), 2000);
    EXPECT_EQ(ok(get_worklog_started_ms(db(), "nope")), std::nullopt);
    auto row = ok(get_worklog(db(), "2"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sync_state, "pending_delete");
    EXPECT_EQ(row->comment, "from jira");
}

TEST_F(WorklogCacheTest, ReadsReturnEveryColumn)
{
    m_now = 42'000;
    auto id = ok(enqueue_create(db(), "me", "100", "A-1", 5000, 90, std::nullopt));
    auto rows = ok(get_worklogs_in_range(db(), 0, 10'000));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (CachedWorklog { id, id, "100", "A-1", "me", 5000, 90, std::nullopt, 42'000, "pending_create" }));
}

TEST_F(WorklogCacheTest, IssuePairsOfARangeAndTheLocalOnes)
{
    m_now = 100'000;
    merge("100", { fetched("1", 1000), fetched("2", 1500) }, Prune::No);
    m_now = 200'000;
    merge("200", { fetched("3", 2000, "200", "B-2") }, Prune::No);
    merge("300", { fetched("4", 2500, "300", "C-3") }, Prune::No);
    ok(enqueue_update(db(), "300", "4", 2500, 60, std::nullopt)); // a local change
    ok(enqueue_create(db(), "me", "400", "D-4", 9000, 60, std::nullopt)); // outside the range

    auto all = ok(get_worklog_issue_keys_in_range(db(), 0, 3000));
    std::ranges::sort(all, {}, &WorklogIssue::issue_id);
    EXPECT_EQ(all, (std::vector<WorklogIssue> { { "100", "A-1" }, { "200", "B-2" }, { "300", "C-3" } }));

    // Synced rows count as local only when written at or after "since"; pending rows always.
    auto local = ok(get_local_worklog_issue_keys_in_range(db(), 0, 3000, 200'000));
    std::ranges::sort(local, {}, &WorklogIssue::issue_id);
    EXPECT_EQ(local, (std::vector<WorklogIssue> { { "200", "B-2" }, { "300", "C-3" } }));
    local = ok(get_local_worklog_issue_keys_in_range(db(), 0, 3000, 200'001));
    EXPECT_EQ(local, (std::vector<WorklogIssue> { { "300", "C-3" } }));
}

TEST_F(WorklogCacheTest, MergeKeepsLocalChangesAndClearsTheClientIdOfReconciledRows)
{
    merge("100", { fetched("1", 1000), fetched("2", 2000) }, Prune::No);
    ok(enqueue_update(db(), "100", "1", 1111, 60, std::string("mine")));
    auto local = ok(enqueue_create(db(), "me", "100", "A-1", 3000, 60, std::nullopt));
    ok(set_pending_in_flight(db(), 2));
    ok(reconcile_create(db(), local, "3", "100", "A-1"));
    ok(delete_pending(db(), 2));

    auto changed = fetched("2", 2222);
    changed.comment = std::nullopt;
    merge("100", { fetched("1", 9999), changed, fetched("3", 3000) }, Prune::No);

    EXPECT_EQ(dump_worklogs(db()), (Rows { "1 c=- 100/A-1 @1111+60 'mine' pending_update", "2 c=- 100/A-1 @2222+600 - synced", "3 c=- 100/A-1 @3000+600 'from jira' synced" }));
}

TEST_F(WorklogCacheTest, PruneSparesPendingRowsAndRowsWrittenInTheLastMinute)
{
    m_now = 1'000'000;
    merge("100", { fetched("old", 1000), fetched("kept", 2000), fetched("edited", 3000) }, Prune::No);
    merge("200", { fetched("other", 4000, "200", "B-2") }, Prune::No);
    ok(enqueue_update(db(), "100", "edited", 3000, 60, std::nullopt));
    auto local = ok(enqueue_create(db(), "me", "100", "A-1", 5000, 60, std::nullopt));

    // A row written 60 s before the prune is one millisecond too young to go.
    m_now = 1'000'000 + PRUNE_GRACE_MS - 30'000;
    merge("100", { fetched("recent", 6000) }, Prune::No);
    m_now = 1'000'000 + PRUNE_GRACE_MS;
    merge("100", { fetched("kept", 2000) }, Prune::Yes);
    EXPECT_EQ(dump_worklogs(db()).size(), 6u) << "nothing is older than the window yet";

    m_now = 1'000'000 + PRUNE_GRACE_MS + 1;
    merge("100", { fetched("kept", 2000) }, Prune::Yes);
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "100")), (Rows { "recent", local, "edited", "kept" }));
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "200")), (Rows { "other" })) << "another issue is untouched";

    // An empty fetch removes every synced row past the window, never a pending one.
    m_now = 1'000'000 + 2 * PRUNE_GRACE_MS + 2;
    merge("100", {}, Prune::Yes);
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "100")), (Rows { local, "edited" }));

    // Without the prune flag nothing goes.
    m_now += 10 * PRUNE_GRACE_MS;
    merge("200", {}, Prune::No);
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "200")), (Rows { "other" }));
}

TEST_F(WorklogCacheTest, AFailedItemEndsTheMergeAndKeepsTheItemsBeforeIt)
{
    exec_sql(db(), "CREATE TRIGGER refuse BEFORE INSERT ON worklogs WHEN NEW.worklog_id = 'bad' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    auto result = replace_synced_worklogs_for_issue(db(), "100",
        std::vector { fetched("1", 1000), fetched("bad", 2000), fetched("3", 3000) }, Prune::Yes);
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().message.find("refused by test"), std::string::npos) << result.error().message;
    EXPECT_EQ(dump_worklogs(db()), (Rows { "1 c=- 100/A-1 @1000+600 'from jira' synced" }));
    // The store goes on working: the transaction did not stay open.
    merge("100", { fetched("3", 3000) }, Prune::No);
    EXPECT_EQ(dump_worklogs(db()).size(), 2u);
}

TEST_F(WorklogCacheTest, PruneFailsPastTheParameterLimitWithTheDatabaseError)
{
    // The prune binds the issue id, the cutoff and one id per fetched worklog. Lower the
    // connection's limit so that the boundary is cheap to reach.
    {
        auto guard = db().lock();
        sqlite3_limit(guard.connection(), SQLITE_LIMIT_VARIABLE_NUMBER, 100);
    }
    std::vector<WorklogUpsert> many;
    for (int i = 0; i < 98; ++i)
        many.push_back(fetched("w" + std::to_string(i), i));
    EXPECT_TRUE(replace_synced_worklogs_for_issue(db(), "100", many, Prune::Yes).has_value());
    many.push_back(fetched("w98", 98));
    auto result = replace_synced_worklogs_for_issue(db(), "100", many, Prune::Yes);
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().message.find("variable number"), std::string::npos) << result.error().message;
    EXPECT_EQ(dump_worklogs(db()).size(), 99u) << "the items were written before the prune failed";
}

TEST_F(WorklogCacheTest, RangeCoverageIsExactAndLastsForEver)
{
    m_now = 5;
    ok(mark_range_covered(db(), "2024-05-01", "2024-05-31"));
    m_now = 5 + 365LL * 24 * 3600 * 1000;
    EXPECT_TRUE(ok(is_range_covered(db(), "2024-05-01", "2024-05-31")));
    EXPECT_FALSE(ok(is_range_covered(db(), "2024-05-01", "2024-05-30")));
    EXPECT_FALSE(ok(is_range_covered(db(), "2024-5-01", "2024-05-31")));
    ok(mark_range_covered(db(), "2024-05-01", "2024-05-31")); // recorded again: still one row
    EXPECT_TRUE(ok(is_range_covered(db(), "2024-05-01", "2024-05-31")));
}

TEST_F(WorklogCacheTest, IssueCoverageTime)
{
    m_now = 1'234;
    EXPECT_FALSE(ok(is_issue_covered(db(), "A-1")));
    EXPECT_EQ(ok(issue_covered_at(db(), "A-1")), std::nullopt);
    ok(mark_issue_covered(db(), "A-1"));
    EXPECT_TRUE(ok(is_issue_covered(db(), "A-1")));
    EXPECT_EQ(ok(issue_covered_at(db(), "A-1")), 1'234);
    EXPECT_EQ(setting(db(), "wl_issue_covered:A-1"), "1234");

    struct Case {
        std::string stored;
        std::optional<std::int64_t> read;
    };
    for (auto const& [stored, read] : std::initializer_list<Case> { { "+41", 41 }, { "-3", -3 }, { "abc", {} },
             { "", {} }, { "+", {} }, { "-", {} }, { "5 ", {} }, { " 5", {} }, { "1e3", {} }, { "+-1", {} },
             { "9223372036854775807", INT64_MAX }, { "9223372036854775808", {} },
             { "-9223372036854775808", INT64_MIN } }) {
        ok(set_setting(db(), "wl_issue_covered:B-2", stored));
        EXPECT_TRUE(ok(is_issue_covered(db(), "B-2"))) << stored;
        EXPECT_EQ(ok(issue_covered_at(db(), "B-2")), read) << "stored: '" << stored << "'";
    }
}

TEST_F(WorklogCacheTest, AListFailsWhenARowDoesNotReadAsItsType)
{
    merge("100", { fetched("1", 1000) }, Prune::No);
    exec_sql(db(), "UPDATE worklogs SET duration_sec = 'long' WHERE worklog_id = '1'");
    auto rows = get_worklogs_in_range(db(), 0, 5000);
    EXPECT_TRUE(rows.is_error());
}

// What the flush does with one queue row once Jira took it: `settle` records the answer while the
// row is in flight, then the row goes.
template<typename Settle>
void send_first(Db& db, Settle settle)
{
    auto ops = list_queued_ops(db);
    ASSERT_TRUE(ops.has_value() && !ops->empty());
    ASSERT_TRUE(set_pending_in_flight(db, ops->front().id).has_value());
    settle(ops->front());
    ASSERT_TRUE(delete_pending(db, ops->front().id).has_value());
}

// A fetch lists what Jira held when it answered and is written a moment later: an edit that
// reached Jira meanwhile, and a delete Jira carried out meanwhile, win over its stale copy.
TEST_F(WorklogCacheTest, AFetchNeverWritesOverWhatHappenedHereAfterItWentOut)
{
    m_now = 100'000;
    merge("100", { fetched("1", 1000), fetched("2", 2000), fetched("3", 3000) }, Prune::No);
    std::int64_t const fetch_started = m_now;
    auto const stale = std::vector { fetched("1", 1000), fetched("2", 2000), fetched("3", 3000) };

    m_now = 101'000;
    ok(enqueue_update(db(), "100", "1", 1000, 900, std::string("edited")));
    send_first(db(), [&](PendingOp const&) { ok(mark_worklog_synced(db(), "1")); });
    ok(enqueue_delete(db(), "100", "2"));
    send_first(db(), [&](PendingOp const&) { ok(hard_delete_worklog(db(), "2")); });

    m_now = 200'000;
    ok(replace_synced_worklogs_for_issue(db(), "100", stale, Prune::Yes, fetch_started));
    auto edited = ok(get_worklog(db(), "1"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->duration_sec, 900);
    EXPECT_EQ(edited->comment, "edited");
    EXPECT_FALSE(ok(get_worklog(db(), "2")));
    EXPECT_EQ(ids(get_worklogs_for_issue_id(db(), "100")), (Rows { "3", "1" }));

    // A fetch that went out after the edit brings Jira's values as they are.
    auto fresh = fetched("1", 1000);
    fresh.comment = "changed on Jira";
    ok(replace_synced_worklogs_for_issue(db(), "100", std::span(&fresh, 1), Prune::No, m_now.load()));
    EXPECT_EQ(ok(get_worklog(db(), "1"))->comment, "changed on Jira");
}

// The worklog a create made while its answer is outstanding is that create's: a fetch that lists
// it before the queue has learnt its id does not store it as a second, synced row. A create not
// sent yet made nothing, so a like worklog is someone's other worklog and is stored.
TEST_F(WorklogCacheTest, AFetchedWorklogOfACreateWithAnOutstandingAnswerIsNotStoredTwice)
{
    m_now = 100'000;
    auto in_flight = ok(enqueue_create(db(), "author", "100", "A-1", 50'000, 3600, std::nullopt));
    auto ops = ok(list_queued_ops(db()));
    ASSERT_TRUE(ok(set_pending_in_flight(db(), ops[0].id)));
    auto unanswered = ok(enqueue_create(db(), "author", "200", "B-2", 70'000, 1800, std::nullopt));
    ok(mark_sent(db(), ok(list_queued_ops(db())).at(0).id));
    auto unsent = ok(enqueue_create(db(), "author", "300", "C-3", 90'000, 600, std::nullopt));

    struct Case {
        WorklogUpsert item;
        bool stored;
    };
    auto like = [](std::string id, std::string issue, std::int64_t start, std::int64_t seconds, std::string author = "author") {
        return WorklogUpsert { std::move(id), issue, "K", std::move(author), std::nullopt, start, seconds };
    };
    Case const cases[] = {
        { like("501", "100", 50'000 + 60'000, 3600 - 59), false }, // the in-flight create's, as Jira rounds it
        { like("502", "200", 70'000, 1800), false }, // the unanswered create's
        { like("503", "100", 50'000 + 61'000, 3600), true }, // too far apart
        { like("504", "100", 50'000, 3600, "colleague"), true }, // another author's
        { like("505", "300", 90'000, 600), true }, // a create not sent made nothing
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.item.worklog_id);
        ok(replace_synced_worklogs_for_issue(db(), c.item.issue_id, std::span(&c.item, 1), Prune::No, m_now.load()));
        EXPECT_EQ(ok(get_worklog(db(), c.item.worklog_id)).has_value(), c.stored);
    }
    EXPECT_EQ(ok(get_worklog(db(), in_flight))->sync_state, "pending_create");
    EXPECT_EQ(ok(get_worklog(db(), unanswered))->sync_state, "pending_create");
    EXPECT_EQ(ok(get_worklog(db(), unsent))->sync_state, "pending_create");
}

} // namespace
} // namespace kolvex::cache::testing
