#pragma once
// The worklog cache and its coverage records.
//
// The `worklogs` table holds the worklogs fetched from Jira ("synced") together with the ones the
// user created, changed or deleted locally and that are still on their way to Jira (the pending
// states, written by the offline write queue in cache/queue.hpp). Every worklog screen reads from
// here, so answers are immediate and work offline. Fetches are merged in without losing local
// changes: a row in a pending state is never touched by a fetch.
//
// Coverage records tell the command layer whether the cache can answer on its own:
//   - a `worklog_ranges` row for a date range whose worklogs were fetched in full (kept for ever,
//     until the Jira cache is cleared);
//   - the setting "wl_issue_covered:" + issue key for an issue whose worklogs were fetched in full,
//     holding the time of that fetch in ms.
//
// Every operation takes the store lock for its body (the coverage of issues goes through the
// settings operations, which take it themselves) and returns the database error unchanged. Times
// are Unix ms; ranges of times include both ends.

#include "cache/db.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::cache {

// The sync states of a `worklogs` row.
inline constexpr std::string_view SYNCED = "synced";
inline constexpr std::string_view PENDING_CREATE = "pending_create"; // local only, "tmp_" id
inline constexpr std::string_view PENDING_UPDATE = "pending_update"; // an edit is queued
inline constexpr std::string_view PENDING_DELETE = "pending_delete"; // hidden; a delete is queued
// Jira refused the row's last write for good (the write left the queue); `sync_error` says why.
// A create refused so never reached Jira: the row keeps the user's values until it is deleted.
inline constexpr std::string_view FAILED = "failed";
// Jira no longer has the worklog (an edit of it was answered 404); `sync_error` holds the answer.
inline constexpr std::string_view GONE = "gone";

// One `worklogs` row as read back, fields in the table's column order.
struct CachedWorklog {
    std::string worklog_id; // Jira's id, or "tmp_N" until the create reaches Jira
    std::optional<std::string> client_id; // the local id it was created under; none when fetched
    std::string issue_id;
    std::string issue_key;
    std::string author_account_id;
    std::int64_t started_at_ms { 0 };
    std::int64_t duration_sec { 0 };
    std::optional<std::string> comment;
    std::int64_t updated_at_ms { 0 }; // time of the last local write of the row
    std::string sync_state;
    // Why Jira refused the row's last write ("failed", "gone"); none otherwise.
    std::optional<std::string> sync_error {};

    bool operator==(CachedWorklog const&) const = default;
};

// A `worklogs` row while a list is read, without copies: its texts point into the database's
// buffers and stay valid only during the call that receives the view.
struct WorklogView {
    std::string_view worklog_id;
    std::optional<std::string_view> client_id;
    std::string_view issue_id;
    std::string_view issue_key;
    std::string_view author_account_id;
    std::int64_t started_at_ms { 0 };
    std::int64_t duration_sec { 0 };
    std::optional<std::string_view> comment;
    std::int64_t updated_at_ms { 0 };
    std::string_view sync_state;
    std::optional<std::string_view> sync_error;
};

// One worklog fetched from Jira, to be stored as synced.
struct WorklogUpsert {
    std::string worklog_id;
    std::string issue_id;
    std::string issue_key;
    std::string author_account_id;
    std::optional<std::string> comment;
    std::int64_t started_at_ms { 0 };
    std::int64_t duration_sec { 0 };
};

// An (issue id, issue key) pair of the issue reads of a range.
struct WorklogIssue {
    std::string issue_id;
    std::string issue_key;

    bool operator==(WorklogIssue const&) const = default;
};

// The eleven columns every worklog list selects, in this order; map_worklog_row reads them. The
// error is read only with a state that has one, so a text left from an earlier failure never shows.
inline constexpr std::string_view WORKLOG_COLUMNS
    = "worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec, comment, "
      "updated_at_ms, sync_state, CASE WHEN sync_state IN ('failed', 'gone') THEN sync_error END";

// Reads the current row of a statement that selected WORKLOG_COLUMNS first. A column of the wrong
// type is an error (the whole list then fails).
StoreResult<CachedWorklog> map_worklog_row(Statement const& row);

// The visible rows (every state but "pending_delete") that start in [start_ms, end_ms], latest
// start first; ties come in the database's order.
StoreResult<std::vector<CachedWorklog>> get_worklogs_in_range(Db& db, std::int64_t start_ms, std::int64_t end_ms);

// The same rows handed to `each` one at a time as they are read, under one hold of the store lock
// (`each` must not use the store). A month holds thousands of worklogs: a caller that writes them
// out need not copy them first. On an error the rows before it have been handed over.
StoreResult<void> for_each_worklog_in_range(Db& db, std::int64_t start_ms, std::int64_t end_ms,
    std::function<void(WorklogView const&)> const& each);

// The visible rows of one issue, by its id or by its key, latest start first.
StoreResult<std::vector<CachedWorklog>> get_worklogs_for_issue_id(Db& db, std::string_view issue_id);
StoreResult<std::vector<CachedWorklog>> get_worklogs_for_issue_key(Db& db, std::string_view issue_key);

// The start of one worklog, whatever its state ("pending_delete" included); none without a row.
// The delete command reads it before the delete, which may remove the row.
StoreResult<std::optional<std::int64_t>> get_worklog_started_ms(Db& db, std::string_view worklog_id);

// One worklog row, whatever its state; none without a row. The edit command reads the stored
// comment through it so that an edit without a comment keeps the one there is.
StoreResult<std::optional<CachedWorklog>> get_worklog(Db& db, std::string_view worklog_id);

// True when a worklogs row answers to this id: its own id, or the local id it was created under
// (a "tmp_" id whose create has reached Jira since).
StoreResult<bool> is_worklog_known(Db& db, std::string_view worklog_id);

// The distinct (issue id, issue key) pairs of the visible rows that start in the range, in no
// particular order.
StoreResult<std::vector<WorklogIssue>> get_worklog_issue_keys_in_range(Db& db, std::int64_t start_ms,
    std::int64_t end_ms);

// The same pairs, limited to rows that are not "synced" or whose last local write is at or after
// `since_ms`: the issues whose rows the cache knows better than a fetch that began at `since_ms`.
StoreResult<std::vector<WorklogIssue>> get_local_worklog_issue_keys_in_range(Db& db, std::int64_t start_ms,
    std::int64_t end_ms,
    std::int64_t since_ms);

enum class Prune { No,
    Yes };

// How long a synced row written locally is safe from a pruning fetch that does not list it: the
// fetch may have started before the row was written (a create reconciled meanwhile).
inline constexpr std::int64_t PRUNE_GRACE_MS = 60'000;

// Merges the fetched worklogs of one issue into the cache, under one hold of the store lock:
// each item is written as "synced" (client id cleared, write time now) unless its row is in a
// pending state, which the local change keeps until the queue has sent it. With Prune::Yes, the
// issue's synced rows that the fetch did not list and that were written more than
// PRUNE_GRACE_MS ago are deleted afterwards; pending rows are never deleted. The items' ids are
// bound one parameter each, so an issue with more worklogs than the database's parameter limit
// fails the prune with the database's error.
//
// Called by the command layer's worklog reads after a full fetch of one issue. Items written
// before a failure stay written.
//
// A fetch lists what Jira held when it was answered, and is written a while later; what happened
// here meanwhile wins. So an item is also left alone when
//   - its row was written locally at or after `fetch_started_ms` (the store's clock when the
//     request went out): an edit that reached Jira since, a reconciled create;
//   - Jira deleted it at this program's request (deleted_worklogs): a fetch that still lists it
//     began before the delete, and writing it would bring the worklog back;
//   - no row holds it and it matches a local create whose answer is outstanding (in flight, or
//     sent with its outcome unknown: same issue and author, start within 60 s, duration within
//     59 s; a create made before the account was known names no author and matches any). It is
//     that create's worklog, which the queue records under its id once it learns it; stored
//     beside the pending row it would show the time twice, and deleting the "copy" would delete
//     the user's worklog.
StoreResult<void> replace_synced_worklogs_for_issue(Db& db, std::string_view issue_id,
    std::span<WorklogUpsert const> items, Prune prune,
    std::optional<std::int64_t> fetch_started_ms = std::nullopt);

// Records a date range (the texts exactly as the caller gives them) as fetched in full. A recorded
// range stays covered until the Jira cache is cleared.
StoreResult<void> mark_range_covered(Db& db, std::string_view start_date, std::string_view end_date);
// Whether exactly this (start, end) pair was recorded.
StoreResult<bool> is_range_covered(Db& db, std::string_view start_date, std::string_view end_date);

// The setting key of an issue's coverage record: "wl_issue_covered:" + issue key.
std::string issue_coverage_key(std::string_view issue_key);

// Records an issue's worklogs as fetched in full now.
StoreResult<void> mark_issue_covered(Db& db, std::string_view issue_key);
// Whether the issue's record exists, whatever it holds.
StoreResult<bool> is_issue_covered(Db& db, std::string_view issue_key);
// The time of the issue's last full fetch; none when there is no record or it does not read as
// a signed 64-bit whole number (an unreadable record is not an error).
StoreResult<std::optional<std::int64_t>> issue_covered_at(Db& db, std::string_view issue_key);

} // namespace kolvex::cache
