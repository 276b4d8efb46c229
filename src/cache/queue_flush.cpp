// The flush side of the offline write queue: the statements the outbox flush runs around each
// Jira request, and the start-up repair and counts.

#include "cache/queue.hpp"

#include "cache/worklogs.hpp"

#include <algorithm>
#include <ostream>
#include <string>

namespace kolvex::cache {

namespace {

std::string select_pending(std::string_view rest)
{
    std::string sql = "SELECT ";
    sql += PENDING_OP_COLUMNS;
    sql += " FROM pending_writes ";
    sql += rest;
    return sql;
}

// The state a worklog row settles in once the row being finished is gone: what its remaining
// queued work says, "synced" when none remains. The finished row is the one in flight (the flush
// keeps one at most), so only "queued" rows count; the create or move that made the worklog is
// done and does not count either.
StoreResult<std::string_view> settled_state(Db::Guard const& guard, std::string_view worklog_id)
{
    auto statement = TRY(guard.query("SELECT op, local_worklog_id IS ?1, worklog_id IS ?1 FROM pending_writes "
                                     "WHERE status = 'queued' AND (local_worklog_id = ?1 OR worklog_id = ?1)",
        worklog_id));
    bool update = false;
    while (TRY(statement.step())) {
        auto op = TRY(statement.text(0));
        bool mine = TRY(statement.int64(1)) != 0;
        bool source = TRY(statement.int64(2)) != 0;
        if ((op == OP_DELETE && mine) || (op == OP_MOVE && source && !mine))
            return PENDING_DELETE;
        if (op == OP_UPDATE && mine)
            update = true;
    }
    return update ? PENDING_UPDATE : SYNCED;
}

} // namespace

OpKind op_kind_of(std::string_view text)
{
    if (text == OP_CREATE)
        return OpKind::Create;
    if (text == OP_UPDATE)
        return OpKind::Update;
    if (text == OP_DELETE)
        return OpKind::Delete;
    if (text == OP_MOVE)
        return OpKind::Move;
    return OpKind::Unknown;
}

std::string_view op_text(OpKind kind)
{
    switch (kind) {
    case OpKind::Create:
        return OP_CREATE;
    case OpKind::Update:
        return OP_UPDATE;
    case OpKind::Delete:
        return OP_DELETE;
    case OpKind::Move:
        return OP_MOVE;
    case OpKind::Unknown:
        break;
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, OpKind kind)
{
    return out << op_text(kind);
}

StoreResult<PendingOp> map_pending_row(Statement const& row)
{
    PendingOp op;
    op.id = TRY(row.int64(0));
    op.op = op_kind_of(TRY(row.text(1)));
    op.issue_id = TRY(row.optional_text(2));
    op.issue_key = TRY(row.optional_text(3));
    op.worklog_id = TRY(row.optional_text(4));
    op.new_issue_id = TRY(row.optional_text(5));
    op.new_issue_key = TRY(row.optional_text(6));
    op.old_issue_key = TRY(row.optional_text(7));
    op.started_at_ms = TRY(row.optional_int64(8));
    op.duration_sec = TRY(row.optional_int64(9));
    op.comment = TRY(row.optional_text(10));
    op.local_worklog_id = TRY(row.optional_text(11));
    op.attempts = TRY(row.int64(12));
    op.sent_at_ms = TRY(row.optional_int64(13));
    return op;
}

StoreResult<std::vector<PendingOp>> list_queued_ops(Db& db, QueueFilter const& filter)
{
    static std::string const sql = select_pending(
        "WHERE status = 'queued' AND (next_attempt_ms IS NULL OR next_attempt_ms <= ?1) "
        "AND (sent_at_ms IS NULL OR sent_at_ms <= ?1 - ?2) AND (?3 IS NULL OR site IS NULL OR site = ?3) "
        "ORDER BY id ASC");
    auto guard = db.lock();
    auto statement = TRY(guard.query(sql, guard.now_ms(), filter.recheck_after_ms, filter.site));
    std::vector<PendingOp> ops;
    while (TRY(statement.step()))
        ops.push_back(TRY(map_pending_row(statement)));
    return ops;
}

StoreResult<std::optional<PendingOp>> set_pending_in_flight(Db& db, std::int64_t id)
{
    static std::string const sql = select_pending("WHERE id = ?1");
    auto guard = db.lock();
    TRY(guard.run("UPDATE pending_writes SET status = 'in_flight', updated_at_ms = ?2 WHERE id = ?1 AND status = 'queued'",
        id, guard.now_ms()));
    if (guard.changes() == 0)
        return std::optional<PendingOp> {};
    auto statement = TRY(guard.query(sql, id));
    if (!TRY(statement.step()))
        return std::optional<PendingOp> {};
    return std::optional<PendingOp> { TRY(map_pending_row(statement)) };
}

StoreResult<void> mark_sent(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    auto now = guard.now_ms();
    return guard.run("UPDATE pending_writes SET sent_at_ms = ?2, updated_at_ms = ?2 WHERE id = ?1", id, now);
}

StoreResult<void> clear_sent(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    return guard.run("UPDATE pending_writes SET sent_at_ms = NULL, updated_at_ms = ?2 WHERE id = ?1", id, guard.now_ms());
}

StoreResult<void> delete_pending(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    return guard.run("DELETE FROM pending_writes WHERE id = ?1", id);
}

StoreResult<void> requeue_offline(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    return guard.run("UPDATE pending_writes SET status = 'queued', attempts = attempts + 1, next_attempt_ms = NULL, "
                     "updated_at_ms = ?2 WHERE id = ?1",
        id, guard.now_ms());
}

StoreResult<void> requeue_deferred(Db& db, std::int64_t id, std::string_view error, std::int64_t delay_ms)
{
    auto guard = db.lock();
    auto now = guard.now_ms();
    return guard.run("UPDATE pending_writes SET status = 'queued', attempts = attempts + 1, last_error = ?2, "
                     "next_attempt_ms = ?3, updated_at_ms = ?4 WHERE id = ?1",
        id, error, now + std::max<std::int64_t>(delay_ms, 0), now);
}

StoreResult<void> reset_in_flight(Db& db)
{
    auto guard = db.lock();
    return guard.run("UPDATE pending_writes SET status = 'queued', attempts = attempts + 1 WHERE status = 'in_flight'");
}

namespace {

// reconcile_create inside the caller's transaction.
StoreResult<void> reconcile_create_tx(Transaction const& tx, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key)
{
    auto const& guard = tx.guard();
    auto now = guard.now_ms();

    // The create (or move) being reconciled is the flush's row in flight. Without it the queue was
    // emptied meanwhile (the Jira cache cleared when the connection was forgotten), and the local
    // id may already name a new worklog, numbered afresh: leave that one alone.
    {
        auto creator = TRY(guard.query("SELECT COUNT(*) FROM pending_writes WHERE local_worklog_id = ?1 "
                                       "AND op IN ('create', 'move') AND status = 'in_flight'",
            local_id));
        TRY(creator.step());
        if (TRY(creator.int64(0)) == 0)
            return {};
    }

    // Every later queue row of the worklog now names Jira's id. A move row made by this worklog
    // keeps its source in worklog_id: a replay after a crash must delete the source, not this.
    TRY(guard.run("UPDATE pending_writes SET "
                  "worklog_id = CASE WHEN op = 'move' AND local_worklog_id = ?1 AND worklog_id IS NOT ?1 "
                  "THEN worklog_id ELSE ?2 END, "
                  "local_worklog_id = CASE WHEN local_worklog_id = ?1 THEN ?2 ELSE local_worklog_id END, "
                  "updated_at_ms = ?3 WHERE local_worklog_id = ?1 OR worklog_id = ?1",
        local_id, jira_id, now));

    if (local_id != jira_id) {
        // A fetch may have stored the new worklog under Jira's id before this reconciliation. A
        // synced copy gives way to the local row; one the user has changed since is the newer
        // local state and stays, and the local row goes.
        std::optional<std::string> fetched_state;
        {
            auto read = TRY(guard.query("SELECT sync_state FROM worklogs WHERE worklog_id = ?1", jira_id));
            if (TRY(read.step()))
                fetched_state = TRY(read.text(0));
        }
        if (fetched_state && *fetched_state != SYNCED) {
            TRY(guard.run("DELETE FROM worklogs WHERE worklog_id = ?1", local_id));
            TRY(guard.run("UPDATE worklogs SET client_id = COALESCE(client_id, ?2) WHERE worklog_id = ?1", jira_id,
                local_id));
            return {};
        }
        if (fetched_state)
            TRY(guard.run("DELETE FROM worklogs WHERE worklog_id = ?1", jira_id));
    }

    auto state = TRY(settled_state(guard, jira_id));
    TRY(guard.run("UPDATE worklogs SET worklog_id = ?2, issue_id = ?3, issue_key = ?4, sync_state = ?5, "
                  "updated_at_ms = ?6 WHERE worklog_id = ?1",
        local_id, jira_id, issue_id, issue_key, state, now));
    return {};
}

StoreResult<void> hard_delete_worklog_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto const& guard = tx.guard();
    auto now = guard.now_ms();
    // Remembered for a day: a fetch that began before the delete must not bring it back, and none
    // runs that long.
    TRY(guard.run("DELETE FROM deleted_worklogs WHERE deleted_at_ms < ?1", now - DELETED_WORKLOG_MEMORY_MS));
    if (!is_local_worklog_id(worklog_id)) {
        TRY(guard.run("INSERT OR REPLACE INTO deleted_worklogs (worklog_id, issue_id, deleted_at_ms) "
                      "SELECT worklog_id, issue_id, ?2 FROM worklogs WHERE worklog_id = ?1",
            worklog_id, now));
    }
    return guard.run("DELETE FROM worklogs WHERE worklog_id = ?1", worklog_id);
}

} // namespace

StoreResult<void> reconcile_create(Db& db, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key)
{
    auto guard = db.lock();
    // One transaction: a failure half-way would leave the row under Jira's id while queued rows
    // still wait on the local id, for ever.
    auto tx = TRY(Transaction::begin(guard));
    TRY(reconcile_create_tx(tx, local_id, jira_id, issue_id, issue_key));
    return tx.commit();
}

StoreResult<void> finish_create(Db& db, std::int64_t id, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key)
{
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    TRY(reconcile_create_tx(tx, local_id, jira_id, issue_id, issue_key));
    TRY(guard.run("DELETE FROM pending_writes WHERE id = ?1", id));
    return tx.commit();
}

StoreResult<void> finish_move_create(Db& db, std::int64_t id, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key)
{
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    TRY(reconcile_create_tx(tx, local_id, jira_id, issue_id, issue_key));
    // Owned by the source worklog from now on (local_worklog_id = worklog_id), so that edits of the
    // moved worklog never fold into it; the source row stays "pending_delete".
    TRY(guard.run("UPDATE pending_writes SET op = 'delete', local_worklog_id = worklog_id, new_issue_id = NULL, "
                  "new_issue_key = NULL, sent_at_ms = NULL, updated_at_ms = ?2 WHERE id = ?1 AND op = 'move'",
        id, guard.now_ms()));
    return tx.commit();
}

StoreResult<void> finish_delete(Db& db, std::int64_t id, std::string_view worklog_id)
{
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    TRY(hard_delete_worklog_tx(tx, worklog_id));
    TRY(guard.run("DELETE FROM pending_writes WHERE id = ?1", id));
    return tx.commit();
}

StoreResult<void> mark_worklog_synced(Db& db, std::string_view worklog_id)
{
    auto guard = db.lock();
    auto state = TRY(settled_state(guard, worklog_id));
    return guard.run("UPDATE worklogs SET sync_state = ?2, updated_at_ms = ?3 WHERE worklog_id = ?1", worklog_id,
        state, guard.now_ms());
}

StoreResult<void> hard_delete_worklog(Db& db, std::string_view worklog_id)
{
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    TRY(hard_delete_worklog_tx(tx, worklog_id));
    return tx.commit();
}

StoreResult<PendingSummary> pending_summary(Db& db, std::optional<std::string> const& site)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query(
        "SELECT (SELECT COUNT(*) FROM pending_writes WHERE status IN ('queued', 'in_flight') "
        "AND (?1 IS NULL OR site IS NULL OR site = ?1)), "
        "(SELECT COUNT(*) FROM pending_writes WHERE status = 'failed' AND (?1 IS NULL OR site IS NULL OR site = ?1)), "
        "(SELECT COUNT(*) FROM pending_writes WHERE ?1 IS NOT NULL AND site IS NOT NULL AND site <> ?1)",
        site));
    TRY(statement.step());
    return PendingSummary { TRY(statement.int64(0)), TRY(statement.int64(1)), TRY(statement.int64(2)) };
}

} // namespace kolvex::cache
