#pragma once
// The offline write queue (`pending_writes`): every change the user makes to a Jira worklog is
// applied to the local `worklogs` row and queued here in ONE transaction; the sync engine later
// sends the queue to Jira in queue order and records each outcome with the flush-side operations
// below. Nothing here calls Jira.
//
// Enqueue side (called by the worklog write commands and the timer's stop routine)
// ---------------------------------------------------------------------------------
// Each new queue row carries the Jira site (and account) it was made for, as `site` (see
// jira::site_identity; none when no connection was stored). The flush sends only the rows of the
// connection it runs for, and rows without a site; a row folded into keeps its own site.
// A worklog created locally gets the local id "tmp_" + N (N from the setting "wl_temp_seq"); it
// is stored as both `worklog_id` and `client_id` and stays until the flush reconciles it with
// Jira's id. Each queue row has a unique idempotency key: local id + ":create:0" for a create,
// worklog id + ":update:" / ":delete:" + n and new local id + ":move:" + n otherwise, n from the
// setting "wl_op_seq". The key only keeps rows unique; it is never sent.
//
// Folding keeps the queue short and every edit on its way. All folding finds the rows of one
// worklog by `local_worklog_id`; only rows with status "queued" are changed or removed: a row the
// flush has marked "in_flight" is never touched, and an edit that cannot fold into a queued row
// is queued after it instead (on the local id when the worklog is still "tmp_", to be re-pointed
// when the create is reconciled):
//
//   operation | a create or move of the worklog is queued  | otherwise (synced, a Jira id, its
//             | (and nothing of it is in flight)           | create or move in flight, no row)
//   ----------+--------------------------------------------+------------------------------------
//   update    | the latest queued row that carries values (create, move or update) takes the new
//             | values; when none does, or one in flight comes after it, an update is queued
//   delete    | create: it and its queued rows are dropped,| row "pending_delete"; queued updates
//             |   the row deleted (Jira never learns)      | dropped; a delete queued unless one is
//             | move: it becomes a delete of the source    |
//             |   worklog; the new local row is deleted    |
//   move      | create or move retargeted in place; same   | new "pending_create" row on the
//             |   id returned; queued updates dropped      | target; old row "pending_delete";
//             |                                            | queued updates dropped; a move queued
//
// An update or move of a worklog that is being deleted ("pending_delete") is refused with the
// error "worklog is being deleted": it would PUT a deleted worklog for ever or re-create it. A
// delete of a worklog whose delete (or move) is already queued changes nothing. An operation on a "tmp_" id that was already
// reconciled applies to the row that now holds Jira's id (found by its `client_id`); an update
// or move of a "tmp_" id that no longer exists anywhere is refused with "worklog not found",
// since it could never be sent, and a delete of one changes nothing.
//
// Each enqueue takes the store lock and holds it across one deferred transaction; any failure
// rolls everything back (rows and counters) and is returned. Times are Unix ms, durations seconds.
//
// Flush side (called by the sync engine's outbox flush, one row at a time)
// -------------------------------------------------------------------------
//   loop:  ops = list_queued_ops(db)             // due rows, queue order; take the first only
//          op = set_pending_in_flight(db, ops[0].id) // none: folded away meanwhile, list again
//          ... the Jira request for `op`, with no store lock held ...
//          a create or move: mark_sent(db, op.id) right before its POST (once sent, a retry
//          looks on Jira for what it made before posting again, and waits two minutes for that)
//          on success, by op:
//            create: finish_create (reconcile_create and the row's removal, one transaction)
//            update: mark_worklog_synced(db, op.worklog_id), then delete_pending(db, op.id)
//            delete: finish_delete (hard_delete_worklog and the row's removal)
//            move:   finish_move_create (reconcile_create of the new worklog; the row becomes the
//                    delete of the old one), then that delete as above; mark_worklog_synced(db,
//                    op.worklog_id) and delete_pending if the old worklog stays
//          a connectivity failure: requeue_offline(db, op.id)
//          any other failure:      requeue_deferred(db, op.id, error text, back-off delay)
//
// What the flush must respect for nothing to be lost or booked twice:
//   - An update, delete or move whose `worklog_id` still begins with "tmp_" waits for its
//     worklog's create (defer it); reconcile_create re-points it to Jira's id. This holds for
//     "move" as well: its source may be a worklog whose create is still on its way.
//   - When a retried create (or move) finds its worklog already on Jira, record that id with
//     reconcile_create like a fresh create, not by deleting the local row: later rows queued on
//     the local id are re-pointed only by the reconciliation.
//   - mark_worklog_synced and reconcile_create run while the finished row is still "in_flight"
//     (before delete_pending): only rows with status "queued" count as work still to do, and the
//     flush keeps at most one row in flight.
//
// Each flush-side operation takes the store lock for its own body only; none holds it across a
// Jira request, so enqueues run between them. Every one returns the store error of a failed
// statement; the flush ignores them (a failed listing counts as an empty queue).

#include "cache/db.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::cache {

// The queue row operations (their text is what the `op` column stores) and statuses.
inline constexpr std::string_view OP_CREATE = "create";
inline constexpr std::string_view OP_UPDATE = "update";
inline constexpr std::string_view OP_DELETE = "delete";
inline constexpr std::string_view OP_MOVE = "move";

// A queue row's operation as the flush reads it. Unknown stands for any text this version does not
// know (a row written by a later version): the flush drops such a row without a request.
enum class OpKind { Create,
    Update,
    Delete,
    Move,
    Unknown };

// The operation stored as `text`; Unknown for anything but the four texts above.
OpKind op_kind_of(std::string_view text);
// The stored text of an operation; "unknown" for Unknown.
std::string_view op_text(OpKind kind);
std::ostream& operator<<(std::ostream& out, OpKind kind);

inline constexpr std::string_view STATUS_QUEUED = "queued";
inline constexpr std::string_view STATUS_IN_FLIGHT = "in_flight";

// The settings that hold the last value handed out by each counter.
inline constexpr std::string_view TEMP_ID_COUNTER = "wl_temp_seq";
inline constexpr std::string_view OP_COUNTER = "wl_op_seq";
inline constexpr std::string_view LOCAL_ID_PREFIX = "tmp_";

// Errors of the enqueue side's own checks (StoreError code 0).
inline constexpr std::string_view BEING_DELETED_ERROR = "worklog is being deleted";
inline constexpr std::string_view NOT_FOUND_ERROR = "worklog not found";

bool is_local_worklog_id(std::string_view worklog_id);

// --- Enqueue side -------------------------------------------------------------------------------

// Next value of the counter stored under `key` (a setting holding the last value as decimal text),
// stored before it is returned. No row, or a value that is not a signed 64-bit whole number
// ("+41" is 41), starts the counter at 1. Runs inside the caller's open transaction.
StoreResult<std::int64_t> next_counter_tx(Transaction const& tx, std::string_view key);

// The `sync_state` of the worklogs row with this id; none when there is no such row. Runs inside
// the caller's open transaction.
StoreResult<std::optional<std::string>> get_worklog_state_tx(Transaction const& tx, std::string_view worklog_id);

// What else a create does in its transaction.
enum class StoredTimer {
    Keep,
    // The create books the stored running timer's run: the timer row goes in the same transaction,
    // so that no crash can leave both the queued run and the timer that a later stop books again.
    Clear,
};

// A new worklog: a "pending_create" row under a new local id and a queued "create". Returns the
// local id.
StoreResult<std::string> enqueue_create(Db& db, std::string_view author_account_id, std::string_view issue_id,
    std::string_view issue_key, std::int64_t started_at_ms,
    std::int64_t duration_sec, std::optional<std::string> const& comment,
    StoredTimer timer = StoredTimer::Keep,
    std::optional<std::string> const& site = std::nullopt);

// What an edit without a comment means for the stored comment.
enum class AbsentComment {
    Clear, // the comment is written as given: none clears it
    Keep, // the worklog's comment as stored when the edit is folded, read in the same transaction
};

// An edit of a worklog's times and comment. Without `started_at_ms` the stored start stays (in
// the row and in a queued row the edit folds into; a new update row then carries no start, so
// Jira keeps its own).
StoreResult<void> enqueue_update(Db& db, std::string_view issue_id, std::string_view worklog_id,
    std::optional<std::int64_t> started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment,
    AbsentComment absent_comment = AbsentComment::Clear,
    std::optional<std::string> const& site = std::nullopt);

// The id under which the worklog a caller names is stored now: a "tmp_" id that was reconciled
// while the caller still held it gives the row created under it; other ids come back as given.
// None when a local id names nothing any more. The write commands resolve once, before any
// lookup, so that every read and the write are about the same row.
StoreResult<std::optional<std::string>> resolve_worklog_id(Db& db, std::string_view worklog_id);

// A delete of a worklog.
StoreResult<void> enqueue_delete(Db& db, std::string_view issue_id, std::string_view worklog_id,
    std::optional<std::string> const& site = std::nullopt);

// A move of a worklog to another issue: `issue_id`, `worklog_id` and `old_issue_key` say where it
// is now; the rest what it is after the move. Returns the id under which the moved worklog is now
// known locally: a new local id, or its own when it was not yet in Jira.
StoreResult<std::string> enqueue_move(Db& db, std::string_view author_account_id, std::string_view issue_id,
    std::string_view worklog_id, std::string_view old_issue_key,
    std::string_view new_issue_id, std::string_view new_issue_key,
    std::int64_t started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment,
    std::optional<std::string> const& site = std::nullopt);

// --- Flush side ---------------------------------------------------------------------------------

// One queue row as the flush reads it (the 14 columns of PENDING_OP_COLUMNS, in order).
struct PendingOp {
    std::int64_t id { 0 };
    OpKind op { OpKind::Unknown };
    std::optional<std::string> issue_id; // for a move, the issue it leaves
    std::optional<std::string> issue_key;
    std::optional<std::string> worklog_id; // for a move, the worklog that is moved
    std::optional<std::string> new_issue_id;
    std::optional<std::string> new_issue_key;
    std::optional<std::string> old_issue_key;
    std::optional<std::int64_t> started_at_ms;
    std::optional<std::int64_t> duration_sec;
    std::optional<std::string> comment;
    std::optional<std::string> local_worklog_id;
    std::int64_t attempts { 0 };
    // When the row's POST last went out with its outcome not known since (see mark_sent).
    std::optional<std::int64_t> sent_at_ms;

    bool operator==(PendingOp const&) const = default;
};

inline constexpr std::string_view PENDING_OP_COLUMNS
    = "id, op, issue_id, issue_key, worklog_id, new_issue_id, new_issue_key, old_issue_key, "
      "started_at_ms, duration_sec, comment, local_worklog_id, attempts, sent_at_ms";

// Reads the current row of a statement that selected PENDING_OP_COLUMNS first; a column that does
// not read as its type is an error.
StoreResult<PendingOp> map_pending_row(Statement const& row);

// How long a create or move whose outcome is not known (its POST went out, and the answer was lost,
// cut, late, or the program ended meanwhile) waits after that send before the flush looks on
// Jira for the worklog it may have made: a slow commit is found then instead of posted twice.
inline constexpr std::int64_t UNANSWERED_RECHECK_MS = 120'000;

// Which rows a flush may take.
struct QueueFilter {
    // The connection the flush runs for (jira::site_identity): its rows and rows without a site.
    // None: every row.
    std::optional<std::string> site;
    std::int64_t recheck_after_ms { UNANSWERED_RECHECK_MS };
};

// The due rows: status "queued", no `next_attempt_ms` or one at or before now, and no `sent_at_ms`
// or one at least `recheck_after_ms` ago, of the filter's site, in queue (id) order. A row that
// cannot be read fails the whole list.
StoreResult<std::vector<PendingOp>> list_queued_ops(Db& db, QueueFilter const& filter = {});

// Claims a listed row for sending: marks it "in_flight" (enqueues no longer fold into it) and
// returns it as it stands now, or none when it is no longer queued. An enqueue may run between the
// listing and this call: it may have folded new values into the row (send those, not the listed
// copy) or removed it (a create whose worklog was deleted before Jira saw it: send nothing, list
// again).
StoreResult<std::optional<PendingOp>> set_pending_in_flight(Db& db, std::int64_t id);

// Records, before a create's or move's POST goes out, that it was sent now: from here on its
// outcome is unknown until Jira answers, and a retry first looks on Jira for what it made (not
// sooner than QueueFilter::recheck_after_ms after this send).
StoreResult<void> mark_sent(Db& db, std::int64_t id);

// Forgets the send: Jira refused the POST outright, so it made nothing.
StoreResult<void> clear_sent(Db& db, std::int64_t id);

// Removes a finished (or dropped) row.
StoreResult<void> delete_pending(Db& db, std::int64_t id);

// Puts a row back after the request did not reach Jira: "queued", attempts + 1, due at once,
// `last_error` kept.
StoreResult<void> requeue_offline(Db& db, std::int64_t id);

// Puts a row back after any other failure: "queued", attempts + 1, `last_error` = the text, due
// at now + max(delay, 0).
StoreResult<void> requeue_deferred(Db& db, std::int64_t id, std::string_view error, std::int64_t delay_ms);

// Start-up repair: rows a previous run left "in_flight" are "queued" again with attempts + 1
// (their due time unchanged), so that the flush looks on Jira for a duplicate before sending a
// create again. Called once at start-up, before the first flush; start-up goes on if it fails.
StoreResult<void> reset_in_flight(Db& db);

// Records that the worklog created under `local_id` now exists in Jira as `jira_id` on the given
// issue. In one transaction:
//   - every queue row of the worklog is re-pointed at `jira_id`: rows whose `local_worklog_id` is
//     the local id (the finished create itself, updates and deletes queued since) and rows whose
//     `worklog_id` is the local id (a move of it queued meanwhile). A move row keeps its source
//     worklog in `worklog_id`, so a replay after a crash still deletes the right worklog;
//   - the row is re-keyed to `jira_id` (its `client_id` keeps the local id) with the issue given,
//     and is "synced" only when nothing for it is queued any more; otherwise it keeps the state of
//     the remaining work ("pending_update", or "pending_delete" for a delete or a move of it);
//   - a row a fetch stored under `jira_id` meanwhile gives way to the local row when it is
//     synced; when it carries a local change of its own, it is kept and the local row goes.
// A local id without a row still re-points the queue rows. Called by the flush after a create or
// a move's create reached Jira, while that queue row is still "in_flight"; without such a row
// (the Jira cache was cleared during the request, and local ids may since have been handed out
// again) nothing changes. A failure changes nothing either: the row and the queue still name the
// local id.
//
// The sync engine's "update", "delete" and "move" must send the row's `worklog_id` only once it no
// longer begins with "tmp_" (see the file comment).
StoreResult<void> reconcile_create(Db& db, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key);

// The flush's bookkeeping after a request succeeded, each one transaction with the queue step that
// follows it, so that no crash can leave the queue row and the worklog row telling different
// stories (a create row still in flight while its worklog already holds Jira's id was retried, took
// its own worklog for another one and posted again). All three take the row `id` in flight; a
// failure changes nothing, and the row stays in flight for the flush to put back.
//
// A create reached Jira as `jira_id`: reconcile_create, then the row goes.
StoreResult<void> finish_create(Db& db, std::int64_t id, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key);
// A move's create reached Jira as `jira_id` on its target issue: reconcile_create, and the row
// becomes the delete of the source worklog (still in flight; the flush sends it next), which a
// crash from here on finishes without looking for the new worklog again.
StoreResult<void> finish_move_create(Db& db, std::int64_t id, std::string_view local_id, std::string_view jira_id,
    std::string_view issue_id, std::string_view issue_key);
// Jira deleted the worklog (or no longer had it): hard_delete_worklog, then the row goes.
StoreResult<void> finish_delete(Db& db, std::int64_t id, std::string_view worklog_id);

// Records that Jira now holds the row's values: "synced" unless rows for it are still queued (an
// edit or delete made while this one was on its way), whose state it then takes. Called by the
// flush after an update, and after a move's failed delete of the old worklog.
StoreResult<void> mark_worklog_synced(Db& db, std::string_view worklog_id);

// How long a worklog Jira deleted at this program's request is remembered (deleted_worklogs).
inline constexpr std::int64_t DELETED_WORKLOG_MEMORY_MS = 86'400'000;

// Removes the worklogs row (after Jira deleted the worklog) and remembers the deletion for a while,
// so that a fetch that began before it cannot store the worklog again.
StoreResult<void> hard_delete_worklog(Db& db, std::string_view worklog_id);

struct PendingSummary {
    std::int64_t pending { 0 }; // rows "queued" or "in_flight" of the site (and rows without one)
    std::int64_t failed { 0 }; // rows "failed": no operation writes that status, so 0 in practice
    std::int64_t other_sites { 0 }; // rows queued for other Jira sites or accounts, kept unsent

    bool operator==(PendingSummary const&) const = default;
};

// The counts behind "get_pending_writes_summary" and "pending-writes-changed", for the connection
// `site` (jira::site_identity); without one every row counts as pending.
StoreResult<PendingSummary> pending_summary(Db& db, std::optional<std::string> const& site = std::nullopt);

} // namespace kolvex::cache
