#pragma once
// JiraClient: the one gateway to the user's Jira Cloud site (REST API version 3), and the frame
// every Jira request shares.
//
// The frame: the address is base_url + the operation's path and query (outside text in a path goes
// through encode_path_segment); every request carries "Authorization" (Basic, e-mail ":" token); a
// request whose answer is decoded also carries "Accept: application/json"; a body is JSON with
// "Content-Type: application/json"; the request is sent once and never retried here; a non-2xx
// answer, or one served to an anonymous user after a failed login, becomes JiraError::Api through
// check_status; a 2xx body is decoded strictly.
//
// Safety, held over anything a caller passes: the site must be https, or http to a loopback address
// (tests, local fakes); TLS verification is always on; redirects are followed (at most 10) but the
// Authorization header is dropped as soon as a hop leaves the origin it was sent to.
//
// Calls block the calling thread (libcurl easy interface); the runtime runs them on its I/O pool.
// A client never changes after it is built; copies share the transport (and its kept-alive
// connections) and may be used from several threads at once.

#include "common/json.hpp"
#include "common/result.hpp"
#include "jira/config.hpp"
#include "jira/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::jira {

struct ClientOptions {
    // Time to make the connection (TCP and TLS).
    std::chrono::milliseconds connect_timeout { 8000 };
    // The whole request: connecting, sending and receiving the whole answer, redirects included.
    std::chrono::milliseconds request_timeout { 30000 };
    // When set (by the runtime at shutdown), transfers under way stop and fail as not answered.
    std::shared_ptr<std::atomic<bool>> abort;
};

enum class Method { Get,
    Post,
    Put,
    Delete };
char const* method_name(Method);

// Whether the frame asks for JSON. The worklog delete reads no body and sends no "Accept" of its
// own, so the HTTP client's "*/*" goes out.
enum class Accept { Json,
    Any };

using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether the HTTP library may send a request again by itself. libcurl resends a request whose
// kept-alive connection turned out closed before any answer byte came, even when the server did
// the work before closing it: for a POST that books a worklog, that is a second worklog, made
// below every duplicate check of the program. Such a request goes out on a fresh connection that
// is closed afterwards, which libcurl never resends on.
enum class Resend {
    // GET, PUT and DELETE may be resent (reuse kept); a POST never is.
    ByMethod,
    // A POST that only reads (the issue search): kept-alive connections are reused.
    Allowed,
};

struct HttpResponse {
    std::uint16_t status { 0 };
    Headers headers; // names in lower case, in the order received
    std::string body; // the raw bytes
    std::string url; // the address that gave this answer (after redirects)

    // The first header of that name (any case), if present.
    std::optional<std::string> header(std::string_view name) const;
};

// One request outside the REST frame (for example an image on another host): sent to the absolute
// address as given, with exactly these headers. An "Authorization" header is accepted only for an
// address that passes is_allowed_jira_origin.
struct HttpRequest {
    Method method { Method::Get };
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    // A body longer than this fails the transfer (kind Body) as soon as it is exceeded.
    std::optional<std::size_t> max_body_bytes;
    // Every hop, redirects included, must pass is_allowed_jira_origin (https, or http to loopback),
    // credentials or not; a redirect elsewhere fails with kind Redirect.
    bool allowed_origins_only { false };
    // On a fresh connection that is closed afterwards, so that libcurl can never resend it.
    bool fresh_connection { false };
};

struct JiraUser;
struct JqlIssue;
struct JqlSearchResponse;
struct WorklogEntry;
struct WorklogResponse;

class JiraClient {
public:
    // Never fails: a base URL that cannot be used gives a builder error on the first request.
    // Trailing "/" are removed from the site address; nothing else is trimmed.
    explicit JiraClient(JiraConfig const&, ClientOptions = {});
    JiraClient(std::string_view base_url, std::string_view email, std::string_view api_token, ClientOptions = {});
    static JiraClient make(JiraConfig const& config, ClientOptions options = {})
    {
        return JiraClient(config, std::move(options));
    }

    std::string const& base_url() const { return m_base_url; }
    std::string const& authorization() const { return m_authorization; }
    ClientOptions const& options() const;

    // base_url + path_and_query (which starts with "/").
    std::string url_for(std::string_view path_and_query) const;

    // The frame, up to the status check: the 2xx answer with its body unread by the frame.
    Result<HttpResponse, JiraError> send(Method, std::string_view path_and_query, std::optional<Json> const& body = std::nullopt,
        Accept = Accept::Json, Resend = Resend::ByMethod) const;

    // The frame with a JSON answer.
    Result<Json, JiraError> get_json(std::string_view path_and_query) const;
    Result<Json, JiraError> post_json(std::string_view path_and_query, Json const& body) const;
    Result<Json, JiraError> put_json(std::string_view path_and_query, Json const& body) const;
    // DELETE with no "Accept" of its own; the answer body is not read.
    Result<void, JiraError> delete_resource(std::string_view path_and_query) const;

    // One request outside the frame; the answer comes back whatever its status.
    Result<HttpResponse, JiraError> fetch(HttpRequest const&) const;

    // A 2xx answer comes back untouched; any other fails with JiraError::Api carrying the status
    // and the body as text (invalid UTF-8 replaced). An answer whose "X-Seraph-LoginReason" says
    // the login failed (AUTHENTICATED_FAILED, AUTHENTICATION_DENIED) fails as a 401 whatever its
    // status: Jira serves such a request as an anonymous user, often with 200 and nothing in it.
    static Result<HttpResponse, JiraError> check_status(HttpResponse);
    // The body as JSON; anything else is an Http error of kind Decode.
    static Result<Json, JiraError> decode_json(HttpResponse const&);

    // Worklogs of one issue (worklogs.cpp). The issue is a key or an id and the worklog its Jira
    // id; each goes into the path as one encoded segment.
    //
    // Every worklog of the issue, page by page (5000 asked a page), repeated ids dropped.
    Result<std::vector<WorklogEntry>, JiraError> get_worklogs(std::string_view issue) const;
    // Creates a worklog; the duration goes out as rounded_worklog_seconds, the comment (when given,
    // even empty) as a comment document.
    Result<WorklogResponse, JiraError> post_worklog(std::string_view issue, std::int64_t started_ms,
        std::uint64_t duration_seconds, std::optional<std::string> const& comment) const;
    // Changes a worklog; "started" goes out only when a start is given.
    Result<WorklogResponse, JiraError> put_worklog(std::string_view issue, std::string_view worklog_id,
        std::optional<std::int64_t> started_ms, std::uint64_t duration_seconds, std::optional<std::string> const& comment) const;
    // Any 2xx answer (204 included) is success; the body is not read.
    Result<void, JiraError> delete_worklog(std::string_view issue, std::string_view worklog_id) const;

    // Issues, searches and the user (issues.cpp). Every issue request asks for ISSUE_FIELDS, and
    // one issue that does not read fails the whole answer it came in.
    Result<JiraUser, JiraError> get_myself() const;
    Result<JqlIssue, JiraError> get_issue(std::string_view issue_key) const;
    // One search of at most `max_results` issues; the next-page token is dropped.
    Result<std::vector<JqlIssue>, JiraError> search_issues(std::string_view jql, std::uint32_t max_results) const;
    // One page of 100 issues of a paged walk.
    Result<JqlSearchResponse, JiraError> fetch_issues_page(std::string_view jql,
        std::optional<std::string> const& next_page_token) const;
    // The issues with these keys, every page of the answer; nothing is sent for an empty list.
    Result<std::vector<JqlIssue>, JiraError> get_issues_by_keys(std::span<std::string const> keys) const;
    // The issues the user logged work on between two days (texts sent as given, escaped), at most
    // 30 pages of 100, each key once, in arrival order.
    Result<std::vector<JqlIssue>, JiraError> get_worklog_issues(std::string_view start_date, std::string_view end_date) const;
    // The picture at an avatar address as a data URL; no value on any failure. Only https (or http
    // to loopback) is fetched, credentials go only to the site's own origin, and the body is capped.
    std::optional<std::string> fetch_avatar_base64(std::string_view url) const;
    static constexpr std::size_t MAX_AVATAR_BYTES = 5 * 1024 * 1024;

    struct Transport;

private:
    std::string m_base_url;
    std::string m_authorization;
    std::shared_ptr<Transport> m_transport;
};

} // namespace kolvex::jira
