#pragma once
// `IssueDto`: the issue record of every issue list that the native side hands to the interface.
// It only travels outwards; there is no reader. Absent optional keys are left out of the JSON
// object (never written as null), and the keys keep the order below.

#include "cache/issues.hpp"
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::jira {
struct JqlIssue;
}

namespace kolvex::commands {

struct IssueDto {
    std::string issue_key;
    std::string issue_id; // may be empty in a minimal record
    std::string summary; // may be empty
    std::optional<std::string> status_category;
    // The top ancestor; only the worklog-issue fetch fills these two.
    std::optional<std::string> initiative_key;
    std::optional<std::string> initiative_summary;
    std::optional<std::string> issue_type;
    std::optional<std::int64_t> time_spent;
    std::optional<std::int64_t> aggregate_time_spent;
    std::optional<std::int64_t> time_original_estimate;
    std::optional<std::int64_t> time_estimate;
    std::optional<std::string> epic_key;
    std::optional<std::string> epic_summary;

    bool operator==(IssueDto const&) const = default;
};

Json to_json(IssueDto const&);
Json to_json(std::vector<IssueDto> const&);

// The minimal record: only the key, the id and an empty summary.
IssueDto minimal_issue_dto(std::string issue_key, std::string issue_id);

// What every issue record takes alike from an issue of a Jira search: its key, id, summary, status
// category key, issue type name and the four times as Jira gave them, and the epic by the
// parent-or-epic-link rule. For `IssueDto` and `cache::IssueUpsert` (the store's row), whose members
// share these names; other members are left as they are.
template<typename Record>
void copy_jql_issue_fields(jira::JqlIssue const&, Record&);

// An issue from a Jira search: the fields above; no initiative.
IssueDto issue_dto_from_jql(jira::JqlIssue const&);

// A cached issue as the interface sees it: its cached values, optional ones absent where the
// column is NULL; no initiative; the row's write time is not carried.
IssueDto issue_dto_from_cached(cache::CachedIssue const&);
std::vector<IssueDto> cached_issues_to_dtos(std::vector<cache::CachedIssue> const&);

// The cached record of `issue_key`, or the minimal record of the given key and id when the cache
// does not hold it or cannot be read (that error is not reported: the caller always gets a record).
IssueDto issue_dto_or_min(cache::Db&, std::string_view issue_id, std::string_view issue_key);

// An issue named from elsewhere (a recent entry, a ticket the browser reports) with its own key, id
// and summary, completed with the cached issue's other values when the cache holds the key (a
// lookup that fails counts as not cached).
IssueDto issue_dto_over_cache(cache::Db&, std::string issue_key, std::string issue_id, std::string summary);

} // namespace kolvex::commands
