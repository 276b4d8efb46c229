#include "jira/worklog_records.hpp"

namespace kolvex::jira {

namespace {

Decoded<WorklogAuthor> read_author(ValueReader const& value)
{
    auto object = TRY(value.object());
    WorklogAuthor author;
    author.account_id = TRY(object.lenient_text("accountId")).value_or(std::string {});
    author.display_name = TRY(object.lenient_text("displayName"));
    return author;
}

Decoded<WorklogEntry> read_entry(ValueReader const& value)
{
    auto object = TRY(value.object());
    WorklogEntry entry;
    entry.id = TRY(object.required_text("id"));
    entry.issue_id = TRY(object.required_text("issueId"));
    // Optional in Jira's schema (a worklog an app wrote may have none), and so is its account id:
    // absent, null or of another type is a worklog of no known author, never a failure of the
    // whole list.
    entry.author = TRY(object.lenient_with("author", JsonKind::Object, read_author)).value_or(WorklogAuthor {});
    entry.started = TRY(object.required_text("started"));
    entry.time_spent_seconds = TRY(object.required_u64("timeSpentSeconds"));
    // Any JSON value is kept as it came; null counts as no comment.
    entry.comment = TRY(object.optional_with("comment", [](ValueReader const& comment) -> Decoded<Json> {
        return comment.json();
    }));
    return entry;
}

Decoded<PageOfWorklogs> read_page(ValueReader const& value)
{
    auto object = TRY(value.object());
    PageOfWorklogs page;
    auto total = TRY(object.member("total"));
    if (total)
        page.total = TRY(total->u64());
    page.worklogs = TRY(object.required_with(
        "worklogs", [](ValueReader const& worklogs) { return read_array(worklogs, read_entry); }));
    return page;
}

Decoded<WorklogResponse> read_response(ValueReader const& value)
{
    auto object = TRY(value.object());
    WorklogResponse response;
    response.id = TRY(object.required_text("id"));
    response.issue_id = TRY(object.required_text("issueId"));
    response.started = TRY(object.required_text("started"));
    response.time_spent_seconds = TRY(object.required_u64("timeSpentSeconds"));
    return response;
}

} // namespace

uint64_t rounded_worklog_seconds(uint64_t seconds)
{
    uint64_t whole_minutes = seconds / 60 * 60;
    if (whole_minutes == 0 && seconds > 0)
        return 60;
    return whole_minutes;
}

Json CreateWorklogBody::to_json() const
{
    return UpdateWorklogBody { started, time_spent_seconds, comment }.to_json();
}

Json UpdateWorklogBody::to_json() const
{
    Json body = Json::object();
    if (started)
        body["started"] = *started;
    body["timeSpentSeconds"] = time_spent_seconds;
    if (comment)
        body["comment"] = *comment;
    return body;
}

Decoded<PageOfWorklogs> read_page_of_worklogs(std::string_view body)
{
    return read_document(body, read_page);
}

Decoded<WorklogResponse> read_worklog_response(std::string_view body)
{
    return read_document(body, read_response);
}

} // namespace kolvex::jira
