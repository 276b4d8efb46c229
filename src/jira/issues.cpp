// The read endpoints of JiraClient for issues, searches, the signed-in user and avatar pictures.

#include "jira/client.hpp"
#include "jira/detail/answers.hpp"
#include "jira/records.hpp"
#include "jira/text.hpp"
#include "jira/url.hpp"

#include <unordered_set>

namespace kolvex::jira {

namespace {

constexpr std::string_view SEARCH_PATH = "/rest/api/3/search/jql";

// The search body, its members in sorted key order: "fields", "jql", "maxResults", and
// "nextPageToken" only when a token is given.
Json search_body(std::string_view jql, uint32_t max_results, std::optional<std::string> const& token)
{
    Json fields = Json::array();
    for (auto field : ISSUE_FIELDS)
        fields.push_back(std::string(field));
    Json body = Json::object();
    body["fields"] = std::move(fields);
    // JSON carries only valid UTF-8; an invalid byte in outside text cannot match anything anyway.
    body["jql"] = utf8_lossy(jql);
    body["maxResults"] = max_results;
    if (token)
        body["nextPageToken"] = utf8_lossy(*token);
    return body;
}

std::string issue_fields_query()
{
    std::string query = "fields=";
    for (std::size_t i = 0; i < ISSUE_FIELDS.size(); ++i) {
        if (i > 0)
            query += ',';
        query += ISSUE_FIELDS[i];
    }
    return query;
}

// Keeps the first issue of each key, in arrival order.
std::vector<JqlIssue> without_repeated_keys(std::vector<JqlIssue> issues)
{
    std::unordered_set<std::string> seen;
    std::vector<JqlIssue> unique;
    unique.reserve(issues.size());
    for (auto& issue : issues)
        if (seen.insert(issue.key).second)
            unique.push_back(std::move(issue));
    return unique;
}

bool is_visible_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (!(c == '\t' || (c >= 32 && c <= 126)))
            return false;
    return true;
}

} // namespace

Result<JiraUser, JiraError> JiraClient::get_myself() const
{
    auto response = TRY(send(Method::Get, "/rest/api/3/myself"));
    return detail::read_answer(response, read_jira_user);
}

Result<JqlIssue, JiraError> JiraClient::get_issue(std::string_view issue_key) const
{
    auto response = TRY(send(Method::Get, "/rest/api/3/issue/" + encode_path_segment(issue_key) + "?" + issue_fields_query()));
    return detail::read_answer(response, read_jql_issue);
}

Result<std::vector<JqlIssue>, JiraError> JiraClient::search_issues(std::string_view jql, uint32_t max_results) const
{
    auto response = TRY(send(Method::Post, SEARCH_PATH, search_body(jql, max_results, std::nullopt), Accept::Json, Resend::Allowed));
    auto page = TRY(detail::read_answer(response, read_jql_search_response));
    return std::move(page.issues);
}

Result<JqlSearchResponse, JiraError> JiraClient::fetch_issues_page(std::string_view jql, std::optional<std::string> const& next_page_token) const
{
    auto response = TRY(send(Method::Post, SEARCH_PATH, search_body(jql, 100, next_page_token), Accept::Json, Resend::Allowed));
    return detail::read_answer(response, read_jql_search_response);
}

Result<std::vector<JqlIssue>, JiraError> JiraClient::get_issues_by_keys(std::span<std::string const> keys) const
{
    if (keys.empty())
        return std::vector<JqlIssue> {};
    std::string jql = "issuekey in (";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            jql += ',';
        jql += detail::jql_quoted(keys[i]);
    }
    jql += ')';
    auto const max_results = static_cast<uint32_t>(std::min<std::size_t>(keys.size(), UINT32_MAX));

    // Jira serves at most 100 issues a page whatever "maxResults" asks, so the next-page token is
    // followed until the answer has none. Each page brings at least one issue of the list, so the
    // walk ends after as many pages as there are keys at most.
    std::vector<JqlIssue> issues;
    std::optional<std::string> token;
    for (std::size_t page_number = 0; page_number < keys.size(); ++page_number) {
        auto response = TRY(send(Method::Post, SEARCH_PATH, search_body(jql, max_results, token), Accept::Json, Resend::Allowed));
        auto page = TRY(detail::read_answer(response, read_jql_search_response));
        bool empty = page.issues.empty();
        for (auto& issue : page.issues)
            issues.push_back(std::move(issue));
        if (!page.next_page_token || empty)
            break;
        token = std::move(page.next_page_token);
    }
    return without_repeated_keys(std::move(issues));
}

Result<std::vector<JqlIssue>, JiraError> JiraClient::get_worklog_issues(std::string_view start_date, std::string_view end_date) const
{
    auto const jql = "worklogAuthor = currentUser() AND worklogDate >= " + detail::jql_quoted(start_date)
        + " AND worklogDate <= " + detail::jql_quoted(end_date) + " ORDER BY updated DESC";
    std::vector<JqlIssue> issues;
    std::optional<std::string> token;
    for (int page_number = 0; page_number < 30; ++page_number) {
        auto page = TRY(fetch_issues_page(jql, token));
        for (auto& issue : page.issues)
            issues.push_back(std::move(issue));
        if (!page.next_page_token)
            break;
        token = std::move(page.next_page_token);
    }
    return without_repeated_keys(std::move(issues));
}

std::optional<std::string> JiraClient::fetch_avatar_base64(std::string_view url) const
{
    // The address comes from Jira's answer, so it is outside input: only https, or plain http to a
    // loopback address (tests and local fakes); never file:, ftp: or anything else the HTTP
    // library would otherwise reach.
    auto origin = parse_origin(url);
    if (!origin || !is_allowed_jira_origin(*origin))
        return std::nullopt;

    HttpRequest request;
    request.method = Method::Get;
    request.url = std::string(url);
    // The credentials go only to the Jira site's own scheme, host and port.
    if (same_origin(url, m_base_url))
        request.headers.emplace_back("Authorization", m_authorization);
    request.max_body_bytes = MAX_AVATAR_BYTES;
    request.allowed_origins_only = true;

    auto response = fetch(request);
    if (response.is_error())
        return std::nullopt;
    if (response->status < 200 || response->status > 299)
        return std::nullopt;
    if (response->body.size() > MAX_AVATAR_BYTES)
        return std::nullopt;

    std::string type = "image/png";
    if (auto content_type = response->header("content-type"); content_type && is_visible_ascii(*content_type))
        type = content_type->substr(0, content_type->find(';'));
    return "data:" + type + ";base64," + base64_encode(response->body);
}

} // namespace kolvex::jira
