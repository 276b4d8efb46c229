#pragma once
// The worklog records Jira sends and receives: one page of an issue's worklogs, one worklog, the
// answer to a create or an update, and the two request bodies the program writes.
//
// Answers are read strictly (see strict_json.hpp): keys not listed are skipped; a missing required
// key, a value of another type or a listed key given twice fails the whole answer. A worklog's
// optional "author" and its "accountId" are read leniently: absent, null or of another type gives
// no author.

#include "jira/strict_json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::jira {

struct WorklogAuthor {
    std::string account_id; // empty for a worklog without an author
    std::optional<std::string> display_name {};
    bool operator==(WorklogAuthor const&) const = default;
};

struct WorklogEntry {
    std::string id;
    std::string issue_id;
    WorklogAuthor author;
    std::string started; // Jira's date-time text, read by the callers
    uint64_t time_spent_seconds = 0;
    std::optional<Json> comment; // the comment document exactly as Jira sent it; null is absent
    bool operator==(WorklogEntry const&) const = default;
};

struct PageOfWorklogs {
    uint64_t total = 0; // 0 when the answer has none
    std::vector<WorklogEntry> worklogs;
    bool operator==(PageOfWorklogs const&) const = default;
};

struct WorklogResponse {
    std::string id;
    std::string issue_id;
    std::string started;
    uint64_t time_spent_seconds = 0;
    bool operator==(WorklogResponse const&) const = default;
};

// Request bodies; `to_json` writes "started", "timeSpentSeconds", "comment" in that order and
// leaves an absent optional key out (never null).
struct CreateWorklogBody {
    std::string started;
    uint64_t time_spent_seconds = 0;
    std::optional<Json> comment {};
    Json to_json() const;
};

struct UpdateWorklogBody {
    std::optional<std::string> started {};
    uint64_t time_spent_seconds = 0;
    std::optional<Json> comment {};
    Json to_json() const;
};

// The duration Jira receives: whole minutes, rounded down, but 60 seconds at least when the
// duration is above 0. 0 stays 0; 1 to 119 give 60; 3599 gives 3540.
uint64_t rounded_worklog_seconds(uint64_t seconds);

// The bodies as the program sends them: "started" from the start instant (format_jira_datetime),
// the duration rounded with `rounded_worklog_seconds`, and a comment document (make_adf_comment)
// only when a comment text is given; an empty text still gives one.
CreateWorklogBody make_create_worklog_body(int64_t started_ms, uint64_t duration_seconds,
    std::optional<std::string> const& comment);
UpdateWorklogBody make_update_worklog_body(std::optional<int64_t> started_ms, uint64_t duration_seconds,
    std::optional<std::string> const& comment);

Decoded<PageOfWorklogs> read_page_of_worklogs(std::string_view body);
Decoded<WorklogResponse> read_worklog_response(std::string_view body);

} // namespace kolvex::jira
