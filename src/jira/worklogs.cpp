// The worklog endpoints of JiraClient: list an issue's worklogs page by page, create, update and
// delete one.

#include "jira/client.hpp"
#include "jira/detail/answers.hpp"
#include "jira/formats.hpp"
#include "jira/text.hpp"
#include "jira/url.hpp"
#include "jira/worklog_records.hpp"

#include <unordered_set>

namespace kolvex::jira {

namespace {

std::string worklogs_path(std::string_view issue)
{
    return "/rest/api/3/issue/" + encode_path_segment(issue) + "/worklog";
}

std::optional<Json> comment_document(std::optional<std::string> const& comment)
{
    if (!comment)
        return std::nullopt;
    // The body is written as JSON, which holds only valid UTF-8: a stray invalid byte becomes
    // U+FFFD instead of failing the write of everything else the user typed.
    return make_adf_comment(utf8_lossy(*comment));
}

} // namespace

CreateWorklogBody make_create_worklog_body(int64_t started_ms, uint64_t duration_seconds, std::optional<std::string> const& comment)
{
    return CreateWorklogBody { format_jira_datetime(started_ms), rounded_worklog_seconds(duration_seconds), comment_document(comment) };
}

UpdateWorklogBody make_update_worklog_body(std::optional<int64_t> started_ms, uint64_t duration_seconds,
    std::optional<std::string> const& comment)
{
    std::optional<std::string> started;
    if (started_ms)
        started = format_jira_datetime(*started_ms);
    return UpdateWorklogBody { std::move(started), rounded_worklog_seconds(duration_seconds), comment_document(comment) };
}

Result<std::vector<WorklogEntry>, JiraError> JiraClient::get_worklogs(std::string_view issue) const
{
    auto const path = worklogs_path(issue);
    std::size_t received = 0; // duplicates included: the next page starts after them
    std::vector<WorklogEntry> unique;
    std::unordered_set<std::string> seen;
    while (true) {
        auto response = TRY(send(Method::Get, path + "?startAt=" + std::to_string(received) + "&maxResults=5000"));
        auto page = TRY(detail::read_answer(response, read_page_of_worklogs));
        if (page.worklogs.empty())
            break;
        std::size_t new_ids = 0;
        received += page.worklogs.size();
        for (auto& entry : page.worklogs) {
            if (seen.insert(entry.id).second) {
                unique.push_back(std::move(entry));
                ++new_ids;
            }
        }
        if (received >= page.total)
            break;
        // A site that keeps sending the same page (ignoring "startAt") under a "total" it never
        // reaches would otherwise be walked for ever.
        if (new_ids == 0)
            break;
    }
    return unique;
}

Result<WorklogResponse, JiraError> JiraClient::post_worklog(std::string_view issue, int64_t started_ms,
    uint64_t duration_seconds, std::optional<std::string> const& comment) const
{
    auto body = make_create_worklog_body(started_ms, duration_seconds, comment);
    auto response = TRY(send(Method::Post, worklogs_path(issue), body.to_json()));
    return detail::read_answer(response, read_worklog_response);
}

Result<WorklogResponse, JiraError> JiraClient::put_worklog(std::string_view issue, std::string_view worklog_id,
    std::optional<int64_t> started_ms, uint64_t duration_seconds, std::optional<std::string> const& comment) const
{
    auto body = make_update_worklog_body(started_ms, duration_seconds, comment);
    auto response = TRY(send(Method::Put, worklogs_path(issue) + "/" + encode_path_segment(worklog_id), body.to_json()));
    return detail::read_answer(response, read_worklog_response);
}

Result<void, JiraError> JiraClient::delete_worklog(std::string_view issue, std::string_view worklog_id) const
{
    return delete_resource(worklogs_path(issue) + "/" + encode_path_segment(worklog_id));
}

} // namespace kolvex::jira
