#pragma once
// The issue cache: a local copy of the Jira issues the user works with (table issues), so that
// searches, suggestions, the tray menu and the browser extension's ticket list work offline, and
// the list of recently used issues (table recent_worklogs, one row per time logged).
//
// Every operation takes the store lock for its body and returns its value or the database error;
// a lookup that finds nothing is not an error. Lists are read whole: a row that cannot be read
// fails the operation.

#include "cache/db.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::cache {

// One issues row as read back. `updated_at` is the time of the row's last local write in Unix
// seconds (set by the store on every insert and summary update), not Jira's update time.
struct CachedIssue {
    std::string issue_key {};
    std::string issue_id {};
    std::string summary {};
    std::int64_t updated_at { 0 };
    std::optional<std::string> status_category {};
    std::optional<std::string> issue_type {};
    std::optional<std::int64_t> time_spent {}; // seconds, like the three below
    std::optional<std::int64_t> aggregate_time_spent {};
    std::optional<std::int64_t> time_original_estimate {};
    std::optional<std::int64_t> time_estimate {};
    std::optional<std::string> epic_key {};
    std::optional<std::string> epic_summary {};

    bool operator==(CachedIssue const&) const = default;
};

// The values of one issue to store, in column order; the write time is the store's own.
// `priority_order`, the assignee and the parent are written for the suggestion query (the parent
// is never read back).
struct IssueUpsert {
    std::string issue_key {};
    std::string issue_id {};
    std::string summary {};
    std::optional<std::string> status_category {};
    std::optional<std::int64_t> priority_order {};
    std::optional<std::string> assignee_email {};
    std::optional<std::string> assignee_account_id {};
    std::optional<std::string> parent_key {};
    std::optional<std::string> parent_summary {};
    std::optional<std::string> issue_type {};
    std::optional<std::int64_t> time_spent {};
    std::optional<std::int64_t> aggregate_time_spent {};
    std::optional<std::int64_t> time_original_estimate {};
    std::optional<std::int64_t> time_estimate {};
    std::optional<std::string> epic_key {};
    std::optional<std::string> epic_summary {};
};

// A recently used issue: the values recorded with the latest time logged on its key.
struct RecentTicket {
    std::string issue_key {};
    std::string issue_id {};
    std::string summary {};
    std::int64_t logged_at { 0 }; // ms

    bool operator==(RecentTicket const&) const = default;
};

// Inserts the issue or replaces the row with the same key whole: a value left absent becomes NULL
// even where the old row had one.
StoreResult<void> upsert_issue(Db& db, IssueUpsert const& issue);

// The same for many issues in one transaction under one hold of the lock: all are written or, on
// a failure, none. For bulk stores, where one commit per issue would cost a disk sync each.
StoreResult<void> upsert_issues(Db& db, std::span<IssueUpsert const> issues);

// Adds a minimal row (empty summary) for a key the cache lacks; a row with the key, whatever its
// id, is left untouched.
StoreResult<void> ensure_issue_min(Db& db, std::string_view issue_key, std::string_view issue_id);

// Sets the summary (and the write time) of the row with exactly this key; no such row is no
// change and no error.
StoreResult<void> update_issue_summary(Db& db, std::string_view issue_key, std::string_view summary);

// One issue's new summary, for update_issue_summaries.
struct IssueSummary {
    std::string issue_key {};
    std::string summary {};
};

// update_issue_summary for each entry, in one transaction under one hold of the lock: all are
// written or, on a failure, none. For the browser extension's reports, which may rename many
// issues at once.
StoreResult<void> update_issue_summaries(Db& db, std::span<IssueSummary const> summaries);

// The row with this id (ids are not unique: the first row found) or this key; none when absent.
StoreResult<std::optional<CachedIssue>> get_issue_by_id(Db& db, std::string_view issue_id);
StoreResult<std::optional<CachedIssue>> get_issue_by_key(Db& db, std::string_view issue_key);

// The rows with these keys (each key compared exactly, as get_issue_by_key does), in no particular
// order; keys without a row are left out. One statement for the whole list, so that a caller
// completing hundreds of issues does not pay one query each.
StoreResult<std::vector<CachedIssue>> get_issues_by_keys(Db& db, std::span<std::string const> issue_keys);

// The number of cached issues, minimal rows included.
StoreResult<std::uint32_t> get_issue_count(Db& db);

// Issues whose key or summary contains `text` (ASCII letters in either case), most recently
// written first, at most 100. The text is taken literally: "%", "_" and "\" in it are plain
// characters, not patterns; an empty text matches every row.
StoreResult<std::vector<CachedIssue>> get_issues_matching(Db& db, std::string_view text);

// At most 7 open issues assigned to the user: to the account id when one is given, or, for rows
// without an assignee account, to the e-mail address. Not "done" (exact comparison). In progress
// first, then to do, then the rest; within each by priority order (none counts as 99), then most
// recently written first.
StoreResult<std::vector<CachedIssue>> get_suggested_issues(Db& db, std::optional<std::string> const& account_id,
    std::string_view email);

// Records that time was logged on the cached issue with this id (with its key and summary as
// they are now); an issue the cache does not hold is a success that writes nothing.
StoreResult<void> record_recent_for_issue_id(Db& db, std::string_view issue_id);

// The most recently used issues, one per key, latest first, at most `limit`.
StoreResult<std::vector<RecentTicket>> get_recent_tickets(Db& db, std::uint32_t limit);

} // namespace kolvex::cache
