#pragma once
// The worklog records the worklog reads answer the pages with: one worklog (`WorklogDto`), one
// issue's worklogs (`WorklogsResult`) and the time log of a date range (`RangeAnswer`), with
// their conversions from Jira's entries and the store's rows. Like `IssueDto` they only travel
// outwards; the keys keep the order given below.

#include "common/json.hpp"
#include "common/wire_value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::cache {
struct CachedWorklog;
struct WorklogView;
}
namespace kolvex::jira {
struct WorklogEntry;
}

namespace kolvex::commands {

// One worklog as the pages see it. Keys, in order: "id", "issueId", "authorAccountId", "started",
// "timeSpentSeconds", "comment" (null when absent), then "syncState" and "clientId", left out when
// absent.
struct WorklogDto {
    std::string id;
    std::string issue_id;
    std::string author_account_id;
    std::string started; // Jira's date-time text
    std::uint64_t time_spent_seconds { 0 };
    std::optional<std::string> comment;
    std::optional<std::string> sync_state;
    std::optional<std::string> client_id;
    // Why Jira refused the worklog's last write (states "failed" and "gone").
    std::optional<std::string> sync_error;

    bool operator==(WorklogDto const&) const = default;
};
Json to_json(WorklogDto const&);
// Appends the WorklogDto keys to `object` (the range entries put "issueKey" in front of them).
void append_worklog_fields(Json& object, WorklogDto const&);

// {"worklogs", "fromCache", "offlineUncached"}: fetched now (false, false); from a store that knows
// the issue (true, false); from a store that does not (true, true, and no worklogs).
struct WorklogsResult {
    std::vector<WorklogDto> worklogs;
    bool from_cache { false };
    bool offline_uncached { false };
};
Json to_json(WorklogsResult const&);

// The plain text of a Jira comment document: the "text" strings of the second level of "content",
// joined in document order with no separator, and a line feed for each hardBreak node among them
// (so that make_adf_comment's document reads back as its text). None when there is no document,
// it has no "content" array, or neither text nor a break was found.
std::optional<std::string> extract_comment_text(std::optional<Json> const& comment);

// A worklog as Jira sent it: its started text unchanged, no sync state, no client id.
WorklogDto worklog_to_dto(jira::WorklogEntry const&);
// A stored row: started written from the stored instant (UTC, "+0000"), a negative duration as 0,
// its sync state always, its client id when it has one.
WorklogDto cached_worklog_to_dto(cache::CachedWorklog const&);

// The time log of a date range as the pages get it: {"issues", "entries", "partial", "fromCache",
// "offlineUncached", "revalidating"}. `issues` holds IssueDto objects, `entries` the range
// worklogs: "issueKey" followed by the WorklogDto keys. A month is thousands of entries, so the
// answer is written as JSON text straight from the store's rows, never built as a tree; the text
// is the one the tree would serialise to.
class RangeAnswer {
public:
    RangeAnswer() = default;
    // An answer with room up front for one as long as the last answer finished (a month's text
    // is a megabyte: growing it step by step would copy it and touch fresh memory over and
    // over). Guessed rather than counted: counting the rows first costs a second read of them.
    static RangeAnswer with_room();

    bool partial { false };
    bool from_cache { false };
    bool offline_uncached { false };
    bool revalidating { false };

    void add_issue(Json const& issue);
    // A row as an entry: its started instant written as Jira's text (UTC, "+0000"), a negative
    // duration as 0, its sync state always, its client id and sync error when it has them.
    void add_entry(cache::WorklogView const& row);
    // Forgets the entries added so far (a read that failed half-way answers none).
    void clear_entries();
    std::size_t issue_count() const { return m_issue_count; }
    std::size_t entry_count() const { return m_entry_count; }

    // The answer's text, in the buffer the entries were written to (the issues go in front of
    // them in place when the room reserved holds them).
    WireValue finish() &&;

private:
    std::string m_issues;
    std::string m_text;
    std::size_t m_issue_count { 0 };
    std::size_t m_entry_count { 0 };
};

} // namespace kolvex::commands
