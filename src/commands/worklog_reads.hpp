#pragma once
// The worklog reads of the pages: one issue's worklogs ("get_worklogs") and the time log of a date
// range ("get_worklog_range"). Both answer from the local store at once whenever the store knows
// enough, and bring it up to date from Jira behind the answer; only what was never fetched makes the
// caller wait for Jira. Offline, and after network failures, the store answers.
//
// This file also holds what the range revalidation reuses: `reconcile_issue_worklogs`, which writes
// one issue's fetched worklogs into the store. The answers' records are in commands/worklog_dto.hpp.

#include "commands/command_table.hpp"
#include "commands/worklog_dto.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::cache {
class Db;
}
namespace kolvex::jira {
struct WorklogEntry;
}

namespace kolvex::commands {

// An issue's stored worklogs are fresh for this long after their last full fetch (a coverage mark
// exactly this old is still fresh).
inline constexpr std::int64_t ISSUE_FRESH_MS = 30'000;

// The store-only answer for one issue: its rows (by the cached issue id when the issue cache knows
// the key, else by the key), newest start first. Cannot fail: store errors read as no rows and not
// covered.
WorklogsResult serve_cached_worklogs(cache::Db& db, std::string_view issue_key);

// True when the issue has no coverage mark, the mark cannot be read, or it is more than
// ISSUE_FRESH_MS older than now_ms.
bool issue_is_stale(cache::Db& db, std::string_view issue_key, std::int64_t now_ms);

// Writes one issue's fetched worklogs into the store: synced rows are replaced (queued local rows
// stay) and those Jira no longer lists pruned, under the issue id of the first entry or of the
// cached issue; then the issue is marked covered, even when nothing could be stored. Store errors
// are ignored. Gives the issue id it stored under, if one was found.
// `fetch_started_ms` is the store's clock when the request went out: what was written here since
// wins over the fetched copy (cache::replace_synced_worklogs_for_issue).
std::optional<std::string> reconcile_issue_worklogs(cache::Db& db, std::string_view issue_key,
    std::span<jira::WorklogEntry const> entries, std::optional<std::int64_t> fetch_started_ms);

// Fetches the issue's worklogs from Jira, stores them and answers them (the stored rows, so that
// queued local ones appear beside the fetched ones). Every Jira failure answers the store's list;
// a network failure marks the application offline, an answer from Jira online. The only error is
// the settings failure text, when no client can be made.
asio::awaitable<Result<WorklogsResult, std::string>> refresh_worklogs_for_issue(AppContext& app,
    std::shared_ptr<cache::Db> db, std::string issue_key);

// The time log of a date range.

// The store's answer for a range: every visible row started in [start_ms, end_ms], newest first,
// with the issues in the order of their newest row (cached record or minimal). Cannot fail.
RangeAnswer serve_cached_range(cache::Db& db, std::string_view start_date, std::string_view end_date,
    std::int64_t start_ms, std::int64_t end_ms);

// The answer for a range whose issue list is known: the rows of listed issues, plus the rows (and
// issues) that the store knows better than the list: not synced, or written at or after
// now_ms - LOCAL_ROWS_WINDOW_MS. A store error is the error's text.
Result<RangeAnswer, std::string> build_range_result(cache::Db& db, Json::array_t const& issues,
    std::int64_t start_ms, std::int64_t end_ms, bool partial, std::int64_t now_ms);

} // namespace kolvex::commands
