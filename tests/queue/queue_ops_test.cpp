// The queue's counters and transactions, and the flush-side statements.

#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "cache/worklogs.hpp"
#include "queue/queue_fixture.hpp"

#include <stdexcept>

namespace kolvex::cache::testing {
namespace {

using Rows = std::vector<std::string>;

std::vector<std::int64_t> listed_ids(Db& db)
{
    std::vector<std::int64_t> out;
    for (auto const& op : ok(list_queued_ops(db)))
        out.push_back(op.id);
    return out;
}

struct Bookkeeping {
    std::string status;
    std::int64_t attempts;
    std::optional<std::int64_t> next_attempt_ms;
    std::optional<std::string> last_error;
    std::int64_t updated_at_ms;

    bool operator==(Bookkeeping const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Bookkeeping const& b)
{
    return out << b.status << " a" << b.attempts << " next=" << (b.next_attempt_ms ? *b.next_attempt_ms : -1)
               << " err=" << b.last_error.value_or("-") << " upd=" << b.updated_at_ms;
}

Bookkeeping bookkeeping(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    auto row = ok(guard.query(
        "SELECT status, attempts, next_attempt_ms, last_error, updated_at_ms FROM pending_writes WHERE id = ?1", id));
    if (!ok(row.step()))
        throw std::runtime_error("no queue row " + std::to_string(id));
    return { ok(row.text(0)), ok(row.int64(1)), ok(row.optional_int64(2)), ok(row.optional_text(3)),
        ok(row.int64(4)) };
}

using QueueTest = StoreTest;

TEST_F(QueueTest, CountersReadTheirLastValueStrictly)
{
    struct Case {
        std::optional<std::string> stored;
        std::string local_id;
    };
    for (auto const& [stored, local_id] : std::initializer_list<Case> { { std::nullopt, "tmp_1" }, { "41", "tmp_42" },
             { "+41", "tmp_42" }, { "-3", "tmp_-2" }, { "abc", "tmp_1" }, { "", "tmp_1" }, { "7 ", "tmp_1" },
             { "+", "tmp_1" }, { "-", "tmp_1" }, { "9223372036854775807", "tmp_1" } }) {
        exec_sql(db(), "DELETE FROM worklogs; DELETE FROM pending_writes; DELETE FROM app_settings");
        if (stored)
            ok(set_setting(db(), "wl_temp_seq", *stored));
        EXPECT_EQ(ok(enqueue_create(db(), "me", "100", "A-1", 0, 60, std::nullopt)), local_id)
            << "stored: " << stored.value_or("(none)");
        EXPECT_EQ(setting(db(), "wl_temp_seq"), local_id.substr(4));
    }
}

TEST_F(QueueTest, AFailedEnqueueLeavesNothingBehindAndCountersUnmoved)
{
    m_now = 7'000;
    ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::string("first")));
    // The counter row is lost: the next create draws tmp_1 again and its insert conflicts.
    exec_sql(db(), "DELETE FROM app_settings WHERE key = 'wl_temp_seq'");
    auto again = enqueue_create(db(), "me", "100", "A-1", 2000, 60, std::string("second"));
    ASSERT_TRUE(again.is_error());
    EXPECT_NE(again.error().message.find("UNIQUE"), std::string::npos) << again.error().message;
    EXPECT_EQ(setting(db(), "wl_temp_seq"), std::nullopt);

    // A move that fails at its last insert takes its new row and both counters back with it.
    exec_sql(db(), "INSERT INTO pending_writes (op, idempotency_key, status, created_at_ms, updated_at_ms) "
                   "VALUES ('update', 'tmp_2:move:1', 'queued', 0, 0)");
    ok(set_setting(db(), "wl_temp_seq", "1"));
    auto moved = enqueue_move(db(), "me", "100", "J1", "A-1", "200", "B-2", 3000, 60, std::nullopt);
    ASSERT_TRUE(moved.is_error());
    EXPECT_EQ(setting(db(), "wl_temp_seq"), "1");
    EXPECT_EQ(setting(db(), "wl_op_seq"), std::nullopt);
    EXPECT_EQ(dump_worklogs(db()), (Rows { "tmp_1 c=tmp_1 100/A-1 @1000+60 'first' pending_create" }));
    EXPECT_EQ(dump_queue(db()).size(), 2u);

    // The store is usable afterwards: the lock and the connection were released cleanly.
    ok(enqueue_update(db(), "100", "tmp_1", 1500, 90, std::nullopt));
}

TEST_F(QueueTest, EnqueuesWriteTheirTimeInEveryColumn)
{
    m_now = 5'000;
    ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::nullopt));
    m_now = 6'000;
    ok(enqueue_update(db(), "100", "tmp_1", 1000, 90, std::nullopt));
    auto guard = db().lock();
    auto row = ok(guard.query("SELECT created_at_ms, updated_at_ms, attempts, status, next_attempt_ms, last_error "
                              "FROM pending_writes"));
    ASSERT_TRUE(ok(row.step()));
    EXPECT_EQ(ok(row.int64(0)), 5'000);
    EXPECT_EQ(ok(row.int64(1)), 6'000);
    EXPECT_EQ(ok(row.int64(2)), 0);
    EXPECT_EQ(ok(row.text(3)), "queued");
    EXPECT_TRUE(row.is_null(4));
    EXPECT_TRUE(row.is_null(5));
    auto worklog = ok(guard.query("SELECT updated_at_ms FROM worklogs"));
    ASSERT_TRUE(ok(worklog.step()));
    EXPECT_EQ(ok(worklog.int64(0)), 6'000);
}

TEST_F(QueueTest, ListingGivesDueRowsInQueueOrderWithEveryField)
{
    m_now = 10'000;
    auto local = ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::string("c")));
    ok(enqueue_move(db(), "me", "200", "J2", "B-2", "300", "C-3", 2000, 90, std::nullopt));
    ok(enqueue_delete(db(), "400", "J4"));

    auto ops = ok(list_queued_ops(db()));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0], (PendingOp { 1, OpKind::Create, "100", "A-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1000, 60, "c", local, 0, std::nullopt }));
    EXPECT_EQ(ops[1], (PendingOp { 2, OpKind::Move, "200", std::nullopt, "J2", "300", "C-3", "B-2", 2000, 90, std::nullopt, "tmp_2", 0, std::nullopt }));
    EXPECT_EQ(ops[2], (PendingOp { 3, OpKind::Delete, "400", std::nullopt, "J4", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "J4", 0, std::nullopt }));

    // The due boundary: a row due now is listed, one due a millisecond later is not; an in-flight
    // row never is.
    ok(requeue_deferred(db(), 1, "boom", 500)); // due at 10'500
    ok(set_pending_in_flight(db(), 2));
    m_now = 10'499;
    EXPECT_EQ(listed_ids(db()), (std::vector<std::int64_t> { 3 }));
    m_now = 10'500;
    EXPECT_EQ(listed_ids(db()), (std::vector<std::int64_t> { 1, 3 }));
    ok(requeue_offline(db(), 2));
    EXPECT_EQ(listed_ids(db()), (std::vector<std::int64_t> { 1, 2, 3 }));
}

TEST_F(QueueTest, ClaimingARowGivesItAsItIsNowOrNothingWhenItIsGone)
{
    auto local = ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::string("old")));
    auto listed = ok(list_queued_ops(db()));
    ASSERT_EQ(listed.size(), 1u);

    // An edit folds into the create after the listing: the claim gives the new values.
    ok(enqueue_update(db(), "100", local, 2000, 120, std::string("new")));
    auto claimed = ok(set_pending_in_flight(db(), listed[0].id));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->started_at_ms, 2000);
    EXPECT_EQ(claimed->comment, "new");
    EXPECT_EQ(ok(set_pending_in_flight(db(), listed[0].id)), std::nullopt) << "already in flight";

    // A delete removes a queued create after the listing: nothing is claimed, nothing is sent.
    auto second = ok(enqueue_create(db(), "me", "100", "A-1", 3000, 60, std::nullopt));
    listed = ok(list_queued_ops(db()));
    ASSERT_EQ(listed.size(), 1u);
    ok(enqueue_delete(db(), "100", second));
    EXPECT_EQ(ok(set_pending_in_flight(db(), listed[0].id)), std::nullopt);
    EXPECT_EQ(ok(pending_summary(db())), (PendingSummary { 1, 0 }));
}

TEST_F(QueueTest, PutBacksCountAttemptsAndSetTheirDueTime)
{
    m_now = 1'000;
    ok(enqueue_create(db(), "me", "100", "A-1", 0, 60, std::nullopt));
    ok(enqueue_create(db(), "me", "100", "A-1", 0, 60, std::nullopt));

    m_now = 2'000;
    ok(set_pending_in_flight(db(), 1));
    EXPECT_EQ(bookkeeping(db(), 1), (Bookkeeping { "in_flight", 0, std::nullopt, std::nullopt, 2'000 }));
    m_now = 3'000;
    ok(requeue_deferred(db(), 1, "HTTP 500", 4'000));
    EXPECT_EQ(bookkeeping(db(), 1), (Bookkeeping { "queued", 1, 7'000, "HTTP 500", 3'000 }));
    m_now = 7'000;
    ok(set_pending_in_flight(db(), 1));
    ok(requeue_deferred(db(), 1, "again", -50)); // a negative delay is due at once
    EXPECT_EQ(bookkeeping(db(), 1), (Bookkeeping { "queued", 2, 7'000, "again", 7'000 }));
    m_now = 8'000;
    ok(set_pending_in_flight(db(), 1));
    ok(requeue_offline(db(), 1)); // due at once, the last error kept
    EXPECT_EQ(bookkeeping(db(), 1), (Bookkeeping { "queued", 3, std::nullopt, "again", 8'000 }));

    // Start-up repair: both rows left in flight are queued again, one attempt more, times kept.
    ok(requeue_deferred(db(), 2, "slow", 60'000));
    ok(set_pending_in_flight(db(), 1));
    ok(set_pending_in_flight(db(), 2));
    m_now = 99'000;
    ok(reset_in_flight(db()));
    EXPECT_EQ(bookkeeping(db(), 1), (Bookkeeping { "queued", 4, std::nullopt, "again", 8'000 }));
    EXPECT_EQ(bookkeeping(db(), 2), (Bookkeeping { "queued", 2, 68'000, "slow", 8'000 }));

    ok(delete_pending(db(), 1));
    EXPECT_EQ(dump_queue(db()).size(), 1u);
}

TEST_F(QueueTest, SummaryCountsQueuedAndInFlightRows)
{
    EXPECT_EQ(ok(pending_summary(db())), (PendingSummary { 0, 0 }));
    ok(enqueue_create(db(), "me", "100", "A-1", 0, 60, std::nullopt));
    ok(enqueue_delete(db(), "100", "J1"));
    ok(set_pending_in_flight(db(), 1));
    EXPECT_EQ(ok(pending_summary(db())), (PendingSummary { 2, 0 }));
    exec_sql(db(), "UPDATE pending_writes SET status = 'failed' WHERE id = 2");
    EXPECT_EQ(ok(pending_summary(db())), (PendingSummary { 1, 1 }));
}

TEST_F(QueueTest, AListingFailsWhenARowDoesNotReadAsItsType)
{
    ok(enqueue_create(db(), "me", "100", "A-1", 0, 60, std::nullopt));
    ok(enqueue_delete(db(), "100", "J1"));
    exec_sql(db(), "UPDATE pending_writes SET attempts = 'many' WHERE id = 2");
    EXPECT_TRUE(list_queued_ops(db()).is_error());
    exec_sql(db(), "UPDATE pending_writes SET attempts = 0, started_at_ms = 1.5 WHERE id = 2");
    EXPECT_TRUE(list_queued_ops(db()).is_error());
}

TEST_F(QueueTest, AReconciliationAfterTheCacheWasClearedLeavesTheNewWorklogAlone)
{
    ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::string("old site")));
    ok(set_pending_in_flight(db(), 1));
    // The user forgets the connection while the create is on its way, and logs time again: the
    // local ids start afresh.
    ok(clear_jira_cache(db()));
    EXPECT_EQ(ok(enqueue_create(db(), "me", "200", "B-2", 5000, 60, std::string("new site"))), "tmp_1");

    ok(reconcile_create(db(), "tmp_1", "555", "100", "A-1")); // the old request's answer
    EXPECT_EQ(dump_worklogs(db()), (Rows { "tmp_1 c=tmp_1 200/B-2 @5000+60 'new site' pending_create" }));
    EXPECT_EQ(dump_queue(db()),
        (Rows { "#2 create tmp_1:create:0 i=200/B-2 w=- l=tmp_1 n=-/- o=- @5000+60 'new site' queued" }));
}

TEST_F(QueueTest, ReconcileGivesWayToAFetchedCopyOrKeepsItsLocalChange)
{
    // A row under Jira's id is there before the flush reconciled the create. (A fetch no longer
    // stores one while the create is in flight; the rows are written before the send here.)
    auto local = ok(enqueue_create(db(), "me", "100", "A-1", 1000, 60, std::string("mine")));
    WorklogUpsert copy { "555", "100", "A-1", "me", std::string("mine"), 1000, 60 };
    ok(replace_synced_worklogs_for_issue(db(), "100", std::span(&copy, 1), Prune::No));
    ok(set_pending_in_flight(db(), 1));
    ok(enqueue_update(db(), "100", local, 2000, 120, std::string("edit"))); // queued on the local id
    ok(reconcile_create(db(), local, "555", "100", "A-1"));
    EXPECT_EQ(dump_worklogs(db()), (Rows { "555 c=tmp_1 100/A-1 @2000+120 'edit' pending_update" }));
    EXPECT_EQ(dump_queue(db())[1], "#2 update tmp_1:update:1 i=100/- w=555 l=555 n=-/- o=- @2000+120 'edit' queued");

    // When the fetched copy was itself changed by the user since, that change is newer: it stays.
    auto other = ok(enqueue_create(db(), "me", "100", "A-1", 5000, 60, std::string("x")));
    WorklogUpsert second { "666", "100", "A-1", "me", std::string("x"), 5000, 60 };
    ok(replace_synced_worklogs_for_issue(db(), "100", std::span(&second, 1), Prune::No));
    ok(set_pending_in_flight(db(), 3));
    ok(enqueue_update(db(), "100", "666", 5000, 300, std::string("changed on the fetched row")));
    ok(reconcile_create(db(), other, "666", "100", "A-1"));
    EXPECT_EQ(dump_worklogs(db()), (Rows { "555 c=tmp_1 100/A-1 @2000+120 'edit' pending_update", "666 c=tmp_2 100/A-1 @5000+300 'changed on the fetched row' pending_update" }));
}

} // namespace
} // namespace kolvex::cache::testing
