// The enqueue side of the offline write queue: each operation applies a worklog change to the
// local row and records or folds it into `pending_writes`, in one transaction.

#include "cache/queue.hpp"

#include "cache/number_text.hpp"
#include "cache/worklogs.hpp"

#include <algorithm>
#include <string>

namespace kolvex::cache {

namespace {

StoreError check_error(std::string_view message) { return StoreError { 0, std::string(message) }; }

// The common frame: the time first, then the store lock, then one deferred transaction; the
// body's error rolls everything back (the Transaction does so when it goes away uncommitted).
template<typename Body>
auto in_transaction(Db& db, Body&& body) -> decltype(body(std::declval<Transaction const&>(), std::int64_t {}))
{
    auto now = db.now_ms();
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    auto result = body(tx, now);
    if (result.is_error())
        return result;
    TRY(tx.commit());
    return result;
}

std::string join(std::string_view a, std::string_view b, std::int64_t n)
{
    std::string text(a);
    text += b;
    text += std::to_string(n);
    return text;
}

// The queue rows of one worklog (by `local_worklog_id`), in queue order, and what folding needs
// to know of them.
struct QueueRow {
    std::int64_t id;
    std::string op;
    std::string status;
    std::optional<std::string> worklog_id;
    std::int64_t attempts;

    // A create or move that was sent at least once may have reached Jira even though its answer
    // was lost: the retry's duplicate check looks for exactly the values sent, so those values
    // must not change any more, and the worklog can no longer be dropped as if Jira never saw it.
    bool may_have_reached_jira() const
    {
        return status == STATUS_IN_FLIGHT || ((op == OP_CREATE || op == OP_MOVE) && attempts > 0);
    }
};

struct WorklogQueue {
    std::vector<QueueRow> rows;

    bool any_sent() const
    {
        return std::ranges::any_of(rows, [](auto const& row) { return row.may_have_reached_jira(); });
    }

    // The queued create or move that will bring the worklog to Jira, while nothing of the worklog
    // is being sent or may already be in Jira. Only then may it be changed in place: a row in
    // flight may still be followed by its own put-back, an in-flight update queued after it would
    // win over it, and a create tried before may be in Jira already under its first values.
    QueueRow const* foldable_creator() const
    {
        if (any_sent())
            return nullptr;
        for (auto const& row : rows)
            if (row.status == STATUS_QUEUED && (row.op == OP_CREATE || row.op == OP_MOVE))
                return &row;
        return nullptr;
    }

    // The last queued row that carries the worklog's values (create, move or update), unless a
    // row in flight comes after it: then the flush will send that one later, and a new edit must
    // be queued behind it. The same holds when that row is a create or move tried before.
    QueueRow const* latest_value_row() const
    {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (it->may_have_reached_jira())
                return nullptr;
            if (it->op == OP_CREATE || it->op == OP_MOVE || it->op == OP_UPDATE)
                return &*it;
        }
        return nullptr;
    }
};

StoreResult<WorklogQueue> queue_rows_tx(Transaction const& tx, std::string_view local_worklog_id)
{
    auto statement = TRY(tx.guard().query(
        "SELECT id, op, status, worklog_id, attempts FROM pending_writes WHERE local_worklog_id = ?1 ORDER BY id",
        local_worklog_id));
    WorklogQueue queue;
    while (TRY(statement.step()))
        queue.rows.push_back(QueueRow { TRY(statement.int64(0)), TRY(statement.text(1)), TRY(statement.text(2)),
            TRY(statement.optional_text(3)), TRY(statement.int64(4)) });
    return queue;
}

// Whether a queue row (queued or in flight) will delete the worklog in Jira: its own delete, or a
// move of it to another issue.
StoreResult<bool> deletion_queued_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto statement = TRY(tx.guard().query(
        "SELECT COUNT(*) FROM pending_writes WHERE (op = 'delete' AND local_worklog_id = ?1) "
        "OR (op = 'move' AND worklog_id = ?1)",
        worklog_id));
    TRY(statement.step());
    return TRY(statement.int64(0)) > 0;
}

// Whether the worklog is on its way out: its row is "pending_delete" or a delete or move of it
// is queued. Updating or moving it then would PUT a deleted worklog for ever or re-create it.
StoreResult<bool> being_deleted_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto state = TRY(get_worklog_state_tx(tx, worklog_id));
    if (state)
        return *state == PENDING_DELETE; // a delete or move always marks the row it removes
    // No row: only the queue knows. This looks through all of it, but only for ids the store
    // does not hold.
    return deletion_queued_tx(tx, worklog_id);
}

// The id the caller means. A "tmp_" id that no row holds any more was reconciled with Jira's id
// while the caller still held the local one (the interface learns of it a moment later): the
// row that was created under it (its client id) is meant. None when nothing holds it.
StoreResult<std::optional<std::string>> resolve_worklog_id_tx(Transaction const& tx, std::string_view worklog_id)
{
    if (TRY(get_worklog_state_tx(tx, worklog_id)) || !is_local_worklog_id(worklog_id))
        return std::optional<std::string> { std::string(worklog_id) };
    auto statement = TRY(tx.guard().query(
        "SELECT worklog_id FROM worklogs WHERE client_id = ?1 ORDER BY updated_at_ms DESC LIMIT 1", worklog_id));
    if (TRY(statement.step()))
        return std::optional<std::string> { TRY(statement.text(0)) };
    // Queue rows still on the local id (the row itself may be gone) keep it meaningful.
    auto queued = TRY(tx.guard().query(
        "SELECT COUNT(*) FROM pending_writes WHERE local_worklog_id = ?1 OR worklog_id = ?1", worklog_id));
    TRY(queued.step());
    if (TRY(queued.int64(0)) > 0)
        return std::optional<std::string> { std::string(worklog_id) };
    return std::optional<std::string> {};
}

// The worklog an edit or a move is about: the one the caller means, which must exist and not be on
// its way out.
StoreResult<std::string> editable_worklog_id_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto resolved = TRY(resolve_worklog_id_tx(tx, worklog_id));
    if (!resolved)
        return make_error(check_error(NOT_FOUND_ERROR));
    if (TRY(being_deleted_tx(tx, *resolved)))
        return make_error(check_error(BEING_DELETED_ERROR));
    return std::move(*resolved);
}

StoreResult<void> drop_queued_updates_tx(Transaction const& tx, std::string_view worklog_id)
{
    return tx.guard().run(
        "DELETE FROM pending_writes WHERE local_worklog_id = ?1 AND op = 'update' AND status = 'queued'", worklog_id);
}

StoreResult<void> insert_worklog_row_tx(Transaction const& tx, std::string_view local_id,
    std::string_view author_account_id, std::string_view issue_id,
    std::string_view issue_key, std::int64_t started_at_ms,
    std::int64_t duration_sec, std::optional<std::string> const& comment,
    std::int64_t now)
{
    return tx.guard().run(
        "INSERT INTO worklogs (worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, "
        "duration_sec, comment, updated_at_ms, sync_state) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending_create')",
        local_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec, comment, now);
}

StoreResult<std::string> new_local_id_tx(Transaction const& tx)
{
    return join(LOCAL_ID_PREFIX, "", TRY(next_counter_tx(tx, TEMP_ID_COUNTER)));
}

} // namespace

bool is_local_worklog_id(std::string_view worklog_id) { return worklog_id.starts_with(LOCAL_ID_PREFIX); }

StoreResult<std::int64_t> next_counter_tx(Transaction const& tx, std::string_view key)
{
    std::int64_t next = 1;
    {
        auto read = TRY(tx.guard().query("SELECT value FROM app_settings WHERE key = ?1", key));
        if (TRY(read.step())) {
            // A value that is not a whole number (or one at the top of the range) starts afresh.
            auto last = parse_i64_strict(TRY(read.text(0)));
            if (last && *last < INT64_MAX)
                next = *last + 1;
        }
    }
    TRY(tx.guard().run("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)", key, std::to_string(next)));
    return next;
}

StoreResult<std::optional<std::string>> get_worklog_state_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto statement = TRY(tx.guard().query("SELECT sync_state FROM worklogs WHERE worklog_id = ?1", worklog_id));
    if (!TRY(statement.step()))
        return std::optional<std::string> {};
    return std::optional<std::string> { TRY(statement.text(0)) };
}

StoreResult<std::string> enqueue_create(Db& db, std::string_view author_account_id, std::string_view issue_id,
    std::string_view issue_key, std::int64_t started_at_ms,
    std::int64_t duration_sec, std::optional<std::string> const& comment,
    StoredTimer timer, std::optional<std::string> const& site)
{
    return in_transaction(db, [&](Transaction const& tx, std::int64_t now) -> StoreResult<std::string> {
        if (timer == StoredTimer::Clear)
            TRY(tx.guard().run("DELETE FROM active_timer WHERE id = 1"));
        auto local_id = TRY(new_local_id_tx(tx));
        TRY(insert_worklog_row_tx(tx, local_id, author_account_id, issue_id, issue_key, started_at_ms, duration_sec,
            comment, now));
        TRY(tx.guard().run(
            "INSERT INTO pending_writes (op, idempotency_key, issue_id, issue_key, worklog_id, local_worklog_id, "
            "started_at_ms, duration_sec, comment, status, created_at_ms, updated_at_ms, site) "
            "VALUES ('create', ?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, 'queued', ?8, ?8, ?9)",
            join(local_id, ":create:", 0), issue_id, issue_key, local_id, started_at_ms, duration_sec, comment, now,
            site));
        return local_id;
    });
}

StoreResult<void> enqueue_update(Db& db, std::string_view issue_id, std::string_view worklog_id,
    std::optional<std::int64_t> started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment_given, AbsentComment absent_comment,
    std::optional<std::string> const& site)
{
    return in_transaction(db, [&](Transaction const& tx, std::int64_t now) -> StoreResult<void> {
        auto const id = TRY(editable_worklog_id_tx(tx, worklog_id));
        auto comment = comment_given;
        if (!comment && absent_comment == AbsentComment::Keep) {
            auto stored = TRY(tx.guard().query("SELECT comment FROM worklogs WHERE worklog_id = ?1", id));
            if (TRY(stored.step()))
                comment = TRY(stored.optional_text(0));
        }

        // The row takes the edit at once; a worklog Jira does not know yet stays "pending_create".
        TRY(tx.guard().run("UPDATE worklogs SET started_at_ms = COALESCE(?2, started_at_ms), duration_sec = ?3, "
                           "comment = ?4, updated_at_ms = ?5, sync_state = CASE WHEN sync_state = 'pending_create' "
                           "THEN sync_state ELSE 'pending_update' END WHERE worklog_id = ?1",
            id, started_at_ms, duration_sec, comment, now));

        auto queue = TRY(queue_rows_tx(tx, id));
        if (auto const* row = queue.latest_value_row()) {
            return tx.guard().run("UPDATE pending_writes SET started_at_ms = COALESCE(?2, started_at_ms), "
                                  "duration_sec = ?3, comment = ?4, updated_at_ms = ?5 WHERE id = ?1",
                row->id, started_at_ms, duration_sec, comment, now);
        }
        auto n = TRY(next_counter_tx(tx, OP_COUNTER));
        return tx.guard().run(
            "INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, local_worklog_id, started_at_ms, "
            "duration_sec, comment, status, created_at_ms, updated_at_ms, site) "
            "VALUES ('update', ?1, ?2, ?3, ?3, ?4, ?5, ?6, 'queued', ?7, ?7, ?8)",
            join(id, ":update:", n), issue_id, id, started_at_ms, duration_sec, comment, now, site);
    });
}

StoreResult<std::optional<std::string>> resolve_worklog_id(Db& db, std::string_view worklog_id)
{
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard));
    return resolve_worklog_id_tx(tx, worklog_id);
}

StoreResult<void> enqueue_delete(Db& db, std::string_view issue_id, std::string_view worklog_id,
    std::optional<std::string> const& site)
{
    return in_transaction(db, [&](Transaction const& tx, std::int64_t now) -> StoreResult<void> {
        auto resolved = TRY(resolve_worklog_id_tx(tx, worklog_id));
        if (!resolved)
            return {}; // a local worklog that is gone everywhere: nothing to delete
        auto const& id = *resolved;
        auto state = TRY(get_worklog_state_tx(tx, id));
        if (state == PENDING_DELETE && TRY(deletion_queued_tx(tx, id)))
            return {}; // already on its way out

        auto queue = TRY(queue_rows_tx(tx, id));
        if (auto const* creator = queue.foldable_creator()) {
            if (creator->op == OP_MOVE && creator->worklog_id) {
                // The worklog Jira knows is the move's source: the move becomes its delete, in the
                // move's place in the queue. The source row is already "pending_delete".
                auto const& source = *creator->worklog_id;
                auto n = TRY(next_counter_tx(tx, OP_COUNTER));
                TRY(tx.guard().run(
                    "UPDATE pending_writes SET op = 'delete', idempotency_key = ?2, worklog_id = ?3, "
                    "local_worklog_id = ?3, issue_key = NULL, new_issue_id = NULL, new_issue_key = NULL, "
                    "old_issue_key = NULL, started_at_ms = NULL, duration_sec = NULL, comment = NULL, "
                    "updated_at_ms = ?4 WHERE id = ?1",
                    creator->id, join(source, ":delete:", n), source, now));
                TRY(tx.guard().run("UPDATE worklogs SET sync_state = 'pending_delete', updated_at_ms = ?2 "
                                   "WHERE worklog_id = ?1",
                    source, now));
            }
            // Jira never learns of this worklog: its queued work and its row go.
            TRY(tx.guard().run("DELETE FROM pending_writes WHERE local_worklog_id = ?1 AND status = 'queued'", id));
            return tx.guard().run("DELETE FROM worklogs WHERE worklog_id = ?1", id);
        }

        TRY(tx.guard().run(
            "UPDATE worklogs SET sync_state = 'pending_delete', updated_at_ms = ?2 WHERE worklog_id = ?1", id, now));
        TRY(drop_queued_updates_tx(tx, id));
        auto queued = TRY(tx.guard().query("SELECT COUNT(*) FROM pending_writes WHERE local_worklog_id = ?1 "
                                           "AND op = 'delete' AND status = 'queued'",
            id));
        TRY(queued.step());
        if (TRY(queued.int64(0)) > 0)
            return {};
        auto n = TRY(next_counter_tx(tx, OP_COUNTER));
        return tx.guard().run("INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, local_worklog_id, "
                              "status, created_at_ms, updated_at_ms, site) "
                              "VALUES ('delete', ?1, ?2, ?3, ?3, 'queued', ?4, ?4, ?5)",
            join(id, ":delete:", n), issue_id, id, now, site);
    });
}

StoreResult<std::string> enqueue_move(Db& db, std::string_view author_account_id, std::string_view issue_id,
    std::string_view worklog_id, std::string_view old_issue_key,
    std::string_view new_issue_id, std::string_view new_issue_key,
    std::int64_t started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment,
    std::optional<std::string> const& site)
{
    return in_transaction(db, [&](Transaction const& tx, std::int64_t now) -> StoreResult<std::string> {
        auto const id = TRY(editable_worklog_id_tx(tx, worklog_id));

        auto queue = TRY(queue_rows_tx(tx, id));
        if (auto const* creator = queue.foldable_creator()) {
            // Not in Jira yet: retarget the worklog and its queued create or move in place. Queued
            // edits are moot (the move carries the values) and would go to the issue it leaves.
            TRY(drop_queued_updates_tx(tx, id));
            TRY(tx.guard().run("UPDATE worklogs SET issue_id = ?2, issue_key = ?3, started_at_ms = ?4, "
                               "duration_sec = ?5, comment = ?6, updated_at_ms = ?7 WHERE worklog_id = ?1",
                id, new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now));
            if (creator->op == OP_CREATE) {
                TRY(tx.guard().run("UPDATE pending_writes SET issue_id = ?2, issue_key = ?3, started_at_ms = ?4, "
                                   "duration_sec = ?5, comment = ?6, updated_at_ms = ?7 WHERE id = ?1",
                    creator->id, new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now));
            } else {
                TRY(tx.guard().run("UPDATE pending_writes SET new_issue_id = ?2, new_issue_key = ?3, "
                                   "started_at_ms = ?4, duration_sec = ?5, comment = ?6, updated_at_ms = ?7 "
                                   "WHERE id = ?1",
                    creator->id, new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now));
            }
            return id;
        }

        auto new_id = TRY(new_local_id_tx(tx));
        auto m = TRY(next_counter_tx(tx, OP_COUNTER));
        TRY(insert_worklog_row_tx(tx, new_id, author_account_id, new_issue_id, new_issue_key, started_at_ms,
            duration_sec, comment, now));
        TRY(tx.guard().run(
            "UPDATE worklogs SET sync_state = 'pending_delete', updated_at_ms = ?2 WHERE worklog_id = ?1", id, now));
        TRY(drop_queued_updates_tx(tx, id));
        TRY(tx.guard().run(
            "INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, new_issue_id, new_issue_key, "
            "old_issue_key, started_at_ms, duration_sec, comment, local_worklog_id, status, created_at_ms, "
            "updated_at_ms, site) VALUES ('move', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'queued', ?11, ?11, ?12)",
            join(new_id, ":move:", m), issue_id, id, new_issue_id, new_issue_key, old_issue_key, started_at_ms,
            duration_sec, comment, new_id, now, site));
        return new_id;
    });
}

} // namespace kolvex::cache
