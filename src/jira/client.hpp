#pragma once
// JiraClient: the one gateway to the user's Jira Cloud site (REST API version 3), and the frame
// every Jira request shares.
//
// The frame: the address is base_url + the operation's path and query (outside text in a path goes
// through encode_path_segment); every request carries "Authorization" (Basic, e-mail ":" token); a
// request whose answer is decoded also carries "Accept: application/json"; a body is JSON with
// "Content-Type: application/json"; the request is sent once and never retried here; a non-2xx
// answer becomes JiraError::Api through check_status; a 2xx body is decoded strictly.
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

enum class Method { Get, Post, Put, Delete };
char const* method_name(Method);

// Whether the frame asks for JSON. The worklog delete reads no body and sends no "Accept" of its
// own, so the HTTP client's "*/*" goes out.
enum class Accept { Json, Any };

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    std::uint16_t status { 0 };
    Headers headers; // names in lower case, in the order received
    std::string body; // the raw bytes
    std::string url;  // the address that gave this answer (after redirects)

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
};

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
        Accept = Accept::Json) const;

    // The frame with a JSON answer.
    Result<Json, JiraError> get_json(std::string_view path_and_query) const;
    Result<Json, JiraError> post_json(std::string_view path_and_query, Json const& body) const;
    Result<Json, JiraError> put_json(std::string_view path_and_query, Json const& body) const;
    // DELETE with no "Accept" of its own; the answer body is not read.
    Result<void, JiraError> delete_resource(std::string_view path_and_query) const;

    // One request outside the frame; the answer comes back whatever its status.
    Result<HttpResponse, JiraError> fetch(HttpRequest const&) const;

    // A 2xx answer comes back untouched; any other fails with JiraError::Api carrying the status
    // and the body as text (invalid UTF-8 replaced).
    static Result<HttpResponse, JiraError> check_status(HttpResponse);
    // The body as JSON; anything else is an Http error of kind Decode.
    static Result<Json, JiraError> decode_json(HttpResponse const&);

    struct Transport;

private:
    std::string m_base_url;
    std::string m_authorization;
    std::shared_ptr<Transport> m_transport;
};

} // namespace kolvex::jira
