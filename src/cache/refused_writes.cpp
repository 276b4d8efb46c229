#include "cache/refused_writes.hpp"

#include "cache/worklogs.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kolvex::cache {

namespace {

struct QueuedRow {
    std::int64_t id;
    std::string op;
    std::optional<std::string> worklog_id;
    std::optional<std::string> local_worklog_id;
};

// The queued rows of one worklog, its own (`local_worklog_id`) and moves of it (`worklog_id`), in
// queue order.
StoreResult<std::vector<QueuedRow>> queued_rows_of(Db::Guard const& guard, std::string_view worklog_id)
{
    auto statement = TRY(guard.query("SELECT id, op, worklog_id, local_worklog_id FROM pending_writes "
                                     "WHERE status = 'queued' AND (local_worklog_id = ?1 OR worklog_id = ?1) ORDER BY id",
        worklog_id));
    std::vector<QueuedRow> rows;
    while (TRY(statement.step()))
        rows.push_back({ TRY(statement.int64(0)), TRY(statement.text(1)), TRY(statement.optional_text(2)),
            TRY(statement.optional_text(3)) });
    return rows;
}

StoreResult<void> show_refusal(Db::Guard const& guard, std::string_view worklog_id, std::string_view state,
    std::string_view error, std::int64_t now)
{
    return guard.run("UPDATE worklogs SET sync_state = ?2, sync_error = ?3, updated_at_ms = ?4 WHERE worklog_id = ?1",
        worklog_id, state, error, now);
}

// A worklog created here that will never reach Jira: what is queued on it goes with it. A move of
// it carries its values to a new worklog that never reaches Jira either (`depth` bounds that chain).
StoreResult<void> fail_local(Db::Guard const& guard, std::string const& local_id, std::string_view error,
    std::int64_t now, int depth)
{
    bool removed = false;
    for (auto const& row : TRY(queued_rows_of(guard, local_id))) {
        TRY(guard.run("DELETE FROM pending_writes WHERE id = ?1", row.id));
        if (row.op == OP_DELETE) {
            removed = true;
        } else if (row.op == OP_MOVE && row.worklog_id == local_id && row.local_worklog_id && *row.local_worklog_id != local_id) {
            removed = true; // the move's new row holds the values now
            if (depth < 64)
                TRY(fail_local(guard, *row.local_worklog_id, error, now, depth + 1));
        }
    }
    if (removed)
        return guard.run("DELETE FROM worklogs WHERE worklog_id = ?1", local_id);
    return show_refusal(guard, local_id, FAILED, error, now);
}

// A worklog Jira holds (or held): the refusal shows unless more is queued for it, whose state the
// row keeps.
StoreResult<void> refuse_jira_worklog(Db::Guard const& guard, std::string const& worklog_id, std::string_view state,
    std::string_view error, std::int64_t now)
{
    if (!TRY(queued_rows_of(guard, worklog_id)).empty())
        return {};
    return show_refusal(guard, worklog_id, state, error, now);
}

} // namespace

StoreResult<void> end_refused_write(Db& db, PendingOp const& op, std::string_view error, Refusal refusal)
{
    std::optional<std::string> restore;
    {
        auto guard = db.lock();
        auto const now = guard.now_ms();
        auto tx = TRY(Transaction::begin(guard));
        TRY(guard.run("DELETE FROM pending_writes WHERE id = ?1", op.id));
        switch (op.op) {
        case OpKind::Create:
            if (op.local_worklog_id)
                TRY(fail_local(guard, *op.local_worklog_id, error, now, 0));
            break;
        case OpKind::Move:
            if (op.local_worklog_id && op.local_worklog_id != op.worklog_id)
                TRY(fail_local(guard, *op.local_worklog_id, error, now, 0));
            restore = op.worklog_id;
            break;
        case OpKind::Update:
            if (op.worklog_id)
                TRY(refuse_jira_worklog(guard, *op.worklog_id, refusal == Refusal::Gone ? GONE : FAILED, error, now));
            break;
        case OpKind::Delete:
            if (op.worklog_id)
                TRY(refuse_jira_worklog(guard, *op.worklog_id, FAILED, error, now));
            break;
        case OpKind::Unknown:
            break;
        }
        TRY(tx.commit());
    }
    // The source of a refused move stands in Jira as it was.
    if (restore)
        TRY(mark_worklog_synced(db, *restore));
    return {};
}

StoreResult<std::vector<SetAsideRow>> set_aside_unreadable_rows(Db& db)
{
    auto guard = db.lock();
    std::vector<SetAsideRow> unreadable;
    {
        std::string sql = "SELECT ";
        sql += PENDING_OP_COLUMNS;
        sql += " FROM pending_writes WHERE status = 'queued' ORDER BY id";
        auto statement = TRY(guard.query(sql));
        while (TRY(statement.step())) {
            auto row = map_pending_row(statement);
            if (row.has_value())
                continue;
            // The id is the table's row id, an integer whatever else the row holds.
            unreadable.push_back({ TRY(statement.int64(0)), row.error().message });
        }
    }
    if (unreadable.empty())
        return unreadable;
    auto const now = guard.now_ms();
    auto tx = TRY(Transaction::begin(guard));
    for (auto const& row : unreadable)
        TRY(guard.run("UPDATE pending_writes SET status = 'failed', last_error = ?2, updated_at_ms = ?3 WHERE id = ?1", row.id,
            "unreadable queue row: " + row.reason, now));
    TRY(tx.commit());
    return unreadable;
}

} // namespace kolvex::cache
