#pragma once
// The bulk issue refresh and its status: `refresh_cache` pages through the site's issues into the
// issue cache and reports each page on its caller's progress channel; `SyncStatus` (shared, in
// AppContext) records whether a refresh runs, when the last one ended well, how many issues it
// handled and the last error; `upsert_issues_batch` stores issue rows the pages fetched themselves.

#include "cache/issues.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "state/guarded.hpp"
#include "state/shared_state.hpp"

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {
struct AppContext;
}

namespace kolvex::jira {
struct JqlIssue;
}

namespace kolvex::commands {

// The settings a successful refresh writes; start-up reads them back into SyncStatus.
inline constexpr std::string_view LAST_SYNCED_AT_SETTING = "last_synced_at";
inline constexpr std::string_view LAST_CACHED_COUNT_SETTING = "last_cached_count";

// The issues a refresh walks: everything but done issues untouched for two weeks, newest first.
inline constexpr std::string_view REFRESH_JQL = R"(NOT (statusCategory = "Done" AND updated < "-14d") ORDER BY updated DESC)";

// {"isSyncing","lastSyncedAt","cachedCount","error"}, absent values as null.
Json to_json(SyncStatus const&);

// The status after the connection is forgotten: not syncing, no time, count 0, no error. A refresh
// still running keeps being counted, so that the status cannot read "not syncing" later while it
// runs on next to a newer one.
void reset_sync_status(Guarded<SyncStatus>&);

// One progress message of a refresh: issues handled so far, whether it is the last, and the
// failure text of a failed refresh's last message.
struct SyncProgressEvent {
    std::uint32_t synced { 0 };
    bool done { false };
    std::optional<std::string> error;
};
Json to_json(SyncProgressEvent const&);

// The cache row of one issue fetched from Jira: its own values, the priority's rank, the
// assignee, the direct parent, and the epic by the parent-or-epic-link rule.
cache::IssueUpsert issue_upsert_from_jql(jira::JqlIssue const&);

// Whether the text the row was parsed from held this key more than once (the parsed object keeps
// only one of them).
using RepeatedInRow = std::function<bool(std::string_view key)>;

// Reads one row the pages send: an object with the required texts "issueKey", "issueId" and
// "summary" and thirteen optional keys (missing or null), or an array of exactly those 16 values
// in that order. One of those keys given twice, in the object or per `repeated`, fails the row.
// The error is the reason, e.g. "missing field `issueKey`".
Result<cache::IssueUpsert, std::string> read_issue_cache_row(Json const& row, RepeatedInRow const& repeated = {});

// Reads the whole batch before anything is stored: the first row that cannot be read fails it,
// its reason prefixed with the row's position. `repeated` tells, per row position and key, what
// the call's text repeated.
Result<std::vector<cache::IssueUpsert>, std::string> read_issue_cache_rows(Json const& rows,
    std::function<bool(std::size_t row, std::string_view key)> const& repeated = {});

} // namespace kolvex::commands
