#pragma once
// The issues of a date range of the time log: the ones on which the current user logged work in
// the range, fetched from Jira together with up to five levels of missing parents (so that each can
// name its epic and its initiative), written into the issue cache on the way, and completed with
// the issues that only the local store knows (a worklog created offline). `get_worklog_issues`
// serves the list to the pages; the date-range read and its background revalidation reuse the
// fetch and the merge.

#include "commands/epic_rules.hpp"
#include "commands/issue_dto.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "jira/error.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvex::cache {
class Db;
struct WorklogIssue;
}
namespace kolvex::jira {
class JiraClient;
struct JqlIssue;
}

namespace kolvex::commands {

// How far back a synced local row still counts as known better by the store than by a fetch that
// began at the same time (a worklog written or reconciled a moment ago).
inline constexpr std::int64_t LOCAL_ROWS_WINDOW_MS = 120'000;

// Ancestor passes of one fetch: parents, grand-parents, ... up to five levels.
inline constexpr int MAX_ANCESTOR_PASSES = 5;

// One line on standard error, written whole (lines of concurrent tasks never interleave).
void write_diagnostic_line(std::string_view line);

// The online state after a failed Jira request of a read: a network failure makes the application
// offline, an answer from Jira (a status error) online; any other failure says nothing about the
// site and changes nothing.
void follow_jira_failure(AppContext& app, jira::JiraError const& error);

// {"issues", "fromCache", "offlineUncached"}: the answer of "get_worklog_issues".
struct WorklogIssuesResult {
    std::vector<IssueDto> issues;
    bool from_cache { false };
    bool offline_uncached { false };
};
Json to_json(WorklogIssuesResult const&);

// Every issue of one fetch by key: the listed issues and the ancestors fetched so far.
using KnownIssues = std::unordered_map<std::string, jira::JqlIssue>;

// The top ancestor of `issue` found in `known`, following parent links from its parent; none when
// the issue has no parent or its parent is not known. A walk that meets a key a second time (a
// cycle of parent links in Jira's answers) stops there.
jira::JqlIssue const* find_initiative(jira::JqlIssue const& issue, KnownIssues const& known);

// The epic of a listed issue: the first ancestor in `known` (walking up from its parent) whose type
// is an epic; else its parent when the parent record it carries says epic; else its Epic Link
// ("customfield_10014", an empty text included) with the summary of that key's known issue, if any;
// else none. Walks stop on a cycle as find_initiative does.
EpicRef resolve_epic(jira::JqlIssue const& issue, KnownIssues const& known);

// Blocking (Jira requests and store writes); coroutines offload it. Fetches the range's issue list
// (the list request's failure is the only failure: nothing is stored then), then the missing
// parents in at most MAX_ANCESTOR_PASSES requests (a failing one ends the passes with one
// diagnostic line, "ancestor fetch failed at depth <d>: <error>"), and writes every listed issue
// into the issue cache (errors ignored). Ancestors are lookup material only: neither returned nor
// stored. A null store stores nothing.
Result<std::vector<IssueDto>, jira::JiraError> fetch_worklog_issues_inner(jira::JiraClient const& client,
    cache::Db* db, std::string_view start_date, std::string_view end_date);

// issue_dto_or_min of every pair, in their order, with one store read for all of them.
std::vector<IssueDto> issue_dtos_or_min(cache::Db& db, std::span<cache::WorklogIssue const> pairs);

// Appends, in the store's order, the issues of local rows of the range that the list does not name
// yet: rows not "synced", or written at or after now_ms - LOCAL_ROWS_WINDOW_MS. Each is the cached
// record or a minimal one. A store error leaves the list as it was.
void merge_local_worklog_issues(cache::Db& db, std::string_view start_date, std::string_view end_date,
    std::vector<IssueDto>& issues, std::int64_t now_ms);

// The store's answer for a range: the issues of its stored rows (cached record or minimal), with
// offlineUncached set when the range was never fetched in full and nothing is stored. Cannot fail:
// store errors read as no rows and not covered.
WorklogIssuesResult serve_cached_worklog_issues(cache::Db& db, std::string_view start_date,
    std::string_view end_date);

// Whether a date argument is a real calendar day written "YYYY-MM-DD". Anything else would turn into
// unbounded store queries and a coverage record that never matches a real range.
bool is_day_text(std::string_view text);

} // namespace kolvex::commands
