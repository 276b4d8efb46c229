#include "jira/client.hpp"

#include "common/crash_points.hpp"

#include "jira/text.hpp"
#include "jira/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kolvex::jira {

char const* method_name(Method method)
{
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Post:
        return "POST";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    }
    return "GET";
}

namespace {

bool header_is(std::string_view name, std::string_view wanted)
{
    return name.size() == wanted.size()
        && std::equal(name.begin(), name.end(), wanted.begin(),
            [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

std::string strip_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every libcurl result that a transfer can end with, translated once into the client's kinds.
// Transport failures not named here count as "no answer" (kind Request).
HttpError classify(CURLcode code, bool got_answer_head, bool connected)
{
    HttpError error;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
        error.kind = HttpKind::Builder;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        error.kind = HttpKind::Request;
        error.is_connect = true;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        error.kind = got_answer_head ? HttpKind::Body : HttpKind::Request;
        error.is_timeout = true;
        error.is_connect = !connected;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SEND_FAIL_REWIND:
        error.kind = HttpKind::Request;
        break;
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        error.kind = got_answer_head ? HttpKind::Body : HttpKind::Request;
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
        error.kind = HttpKind::Body;
        break;
    case CURLE_BAD_CONTENT_ENCODING:
        error.kind = HttpKind::Decode;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        error.kind = HttpKind::Redirect;
        break;
    default:
        error.kind = HttpKind::Request;
        break;
    }
    error.detail = curl_easy_strerror(code);
    return error;
}

// The address a redirect points to, resolved against the address that answered.
std::optional<std::string> resolve_location(std::string const& from, std::string const& location)
{
    CURLU* handle = curl_url();
    if (!handle)
        return std::nullopt;
    std::optional<std::string> result;
    if (curl_url_set(handle, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK
        && curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            result = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(handle);
    return result;
}

// The path of an address, without the query ("/rest/api/3/issue/10001/worklog").
std::string_view path_of(std::string_view url)
{
    auto scheme = url.find("://");
    auto path = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (path == std::string_view::npos)
        return "/";
    auto query = url.find('?', path);
    return url.substr(path, query == std::string_view::npos ? std::string_view::npos : query - path);
}

// A failure the client finds itself, before or between requests.
HttpError http_error(HttpKind kind, std::optional<std::string> url, std::string detail)
{
    HttpError error;
    error.kind = kind;
    error.url = std::move(url);
    error.detail = std::move(detail);
    return error;
}

JiraError http_failure(HttpKind kind, std::optional<std::string> url, std::string detail)
{
    return JiraError::http(http_error(kind, std::move(url), std::move(detail)));
}

JiraError builder_failure(std::optional<std::string> url, std::string detail)
{
    return http_failure(HttpKind::Builder, std::move(url), std::move(detail));
}

// The login-failure value of Jira's "X-Seraph-LoginReason" ("AUTHENTICATED_FAILED": the
// credentials were wrong, revoked or expired; "AUTHENTICATION_DENIED": the account is locked behind
// a CAPTCHA after failed attempts), when the answer carries one; it may list several, by commas.
std::optional<std::string> failed_login_reason(HttpResponse const& response)
{
    auto header = response.header("X-Seraph-LoginReason");
    if (!header)
        return std::nullopt;
    std::string_view rest = *header;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto item = rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (header_is(item, "AUTHENTICATED_FAILED") || header_is(item, "AUTHENTICATION_DENIED"))
            return std::string(item);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (header_is(key, name))
            return value;
    return std::nullopt;
}

// Shared by a client and its copies: the options and a pool of idle easy handles, each of which
// keeps its connections alive for the next request.
struct JiraClient::Transport {
    ClientOptions options;
    std::mutex mutex;
    std::vector<EasyHandle> idle;

    EasyHandle take()
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                EasyHandle easy = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(easy.get());
                return easy;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    void give_back(EasyHandle easy)
    {
        std::lock_guard lock(mutex);
        if (idle.size() < 8)
            idle.push_back(std::move(easy));
    }

    // One hop: sends exactly this request, follows nothing.
    Result<HttpResponse, JiraError> perform(HttpRequest const& request, std::chrono::milliseconds budget);
    // Follows redirects (at most 10) around perform().
    Result<HttpResponse, JiraError> run(HttpRequest request);
};

namespace {

struct TransferState {
    HttpResponse* response;
    std::atomic<bool>* abort;
    std::optional<std::size_t> max_body_bytes;
};

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    if (state->max_body_bytes && state->response->body.size() + size * count > *state->max_body_bytes)
        return 0; // libcurl stops the transfer: CURLE_WRITE_ERROR
    state->response->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer head (after a "100 Continue", for example): keep only the last one's.
        state->response->headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    std::string name(trim(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    state->response->headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* state = static_cast<TransferState*>(user);
    return state->abort && state->abort->load() ? 1 : 0;
}

} // namespace

namespace {

// The request's header lines, with an empty "Expect:" when a body goes out (libcurl would otherwise
// wait for "100 Continue" before sending larger bodies). None only when memory runs out.
std::optional<Slist> header_list(HttpRequest const& request)
{
    Slist headers;
    auto append = [&headers](char const* line) {
        curl_slist* next = curl_slist_append(headers.get(), line);
        if (!next)
            return false;
        (void)headers.release();
        headers.reset(next);
        return true;
    };
    for (auto const& [name, value] : request.headers) {
        if (!append((name + ": " + value).c_str()))
            return std::nullopt;
    }
    if (request.body)
        (void)append("Expect:");
    return headers;
}

// Where the handle sends this one request, and how: no redirect followed, peers verified, the time
// limits, the header lines, and the callbacks that fill `state`.
void set_transfer_options(CURL* handle, HttpRequest const& request, ClientOptions const& options,
    std::chrono::milliseconds budget, curl_slist* headers, TransferState& state)
{
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // What we encoded is what goes out: no "/../" folding on the client side.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A proxy from the environment can never reach this machine's own loopback servers.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<std::int64_t>(1, options.connect_timeout.count())));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(std::max<std::int64_t>(1, budget.count())));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (request.fresh_connection) {
        // libcurl resends a request only when it went out on a reused connection; one made for
        // this request alone, and closed after it, is never resent.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
}

// The request's method and body (a POST without a body sends an empty one).
void set_method_and_body(CURL* handle, HttpRequest const& request)
{
    switch (request.method) {
    case Method::Get:
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Post:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        break;
    case Method::Put:
    case Method::Delete:
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(request.method));
        break;
    }
    if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == Method::Post) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    }
}

// The transfer as it ended: libcurl's code, the answer's status (0: no answer head came) and
// whether a connection was made.
struct TransferEnd {
    CURLcode code { CURLE_OK };
    long status { 0 };
    bool connected { false };
};

// Runs the transfer the handle is set up for, between the two crash points of a request: a crash
// before it leaves Jira untouched, a crash after it leaves Jira changed with the program not knowing.
TransferEnd transfer(CURL* handle, HttpRequest const& request)
{
    if (crash::armed())
        crash::point("jira: before " + std::string(method_name(request.method)) + " " + std::string(path_of(request.url)));
    TransferEnd end;
    end.code = curl_easy_perform(handle);
    if (crash::armed())
        crash::point("jira: after " + std::string(method_name(request.method)) + " " + std::string(path_of(request.url)));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &end.status);
    curl_off_t connect_time = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect_time);
    end.connected = connect_time > 0;
    return end;
}

// What the caller gets of a transfer: the answer, or the failure that kept it from arriving whole.
Result<HttpResponse, JiraError> outcome_of(TransferEnd const& end, HttpResponse response, std::string const& url)
{
    if (end.code == CURLE_OK)
        return response;
    bool const got_head = end.status > 0;
    if (got_head && !is_success(end.status) && !is_redirect(end.status)) {
        // The site answered with a failure; only its body could not be read whole. The status
        // is what matters: the body is dropped.
        response.body.clear();
        return response;
    }
    HttpError error = classify(end.code, got_head, end.connected);
    error.url = url;
    return make_error(JiraError::http(std::move(error)));
}

} // namespace

Result<HttpResponse, JiraError> JiraClient::Transport::perform(HttpRequest const& request, std::chrono::milliseconds budget)
{
    EasyHandle easy = take();
    if (!easy)
        return make_error(builder_failure(request.url, "cannot create an HTTP handle"));
    auto headers = header_list(request);
    if (!headers)
        return make_error(builder_failure(request.url, "out of memory"));

    HttpResponse response;
    TransferState state { &response, options.abort.get(), request.max_body_bytes };
    CURL* handle = easy.get();
    set_transfer_options(handle, request, options, budget, headers->get(), state);
    set_method_and_body(handle, request);
    auto const end = transfer(handle, request);
    response.status = std::uint16_t(end.status);
    response.url = request.url;
    // Nothing of this transfer may reach the next user of the handle.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(easy));
    return outcome_of(end, std::move(response), request.url);
}

namespace {

bool carries_authorization(HttpRequest const& request)
{
    return std::any_of(request.headers.begin(), request.headers.end(),
        [](auto const& header) { return header_is(header.first, "Authorization"); });
}

// Whether this hop may go to `origin` at all: the first hop's refusals are the request's own
// fault (Builder), a later hop's the redirect's.
std::optional<JiraError> refused_origin(HttpRequest const& request, Origin const& origin, int hop)
{
    if (request.allowed_origins_only && !is_allowed_jira_origin(origin))
        return http_failure(hop == 0 ? HttpKind::Builder : HttpKind::Redirect, request.url,
            "only https, or plain http to a loopback address, may be fetched");
    if (carries_authorization(request) && !is_allowed_jira_origin(origin))
        return builder_failure(request.url, "credentials go only over https (plain http only to a loopback address)");
    return std::nullopt;
}

// Turns the request into the next hop's, to `next`: credentials never leave the origin they were
// meant for, and a 301, 302 or 303 after anything but a GET becomes a GET without the body, as
// browsers do.
void follow_to(HttpRequest& request, std::string next, bool same_origin, std::uint16_t status)
{
    if (!same_origin) {
        std::erase_if(request.headers, [](auto const& header) {
            return header_is(header.first, "Authorization") || header_is(header.first, "Cookie");
        });
    }
    if ((status == 301 || status == 302 || status == 303) && request.method != Method::Get) {
        request.method = Method::Get;
        request.body.reset();
        std::erase_if(request.headers, [](auto const& header) { return header_is(header.first, "Content-Type"); });
    }
    request.url = std::move(next);
}

} // namespace

Result<HttpResponse, JiraError> JiraClient::Transport::run(HttpRequest request)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + options.request_timeout;
    for (int hop = 0;; ++hop) {
        auto origin = parse_origin(request.url);
        if (!origin)
            return make_error(builder_failure(std::nullopt, "not an absolute http or https address: " + request.url));
        if (auto refused = refused_origin(request, *origin, hop))
            return make_error(std::move(*refused));

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            auto error = http_error(HttpKind::Request, request.url, "request time-out reached while following redirects");
            error.is_timeout = true;
            return make_error(JiraError::http(std::move(error)));
        }
        auto response = perform(request, left);
        if (response.is_error())
            return response;
        auto location = response->header("location");
        if (!is_redirect(response->status) || !location)
            return response;
        if (hop >= 10)
            return make_error(http_failure(HttpKind::Redirect, request.url, "too many redirects"));
        auto next = resolve_location(request.url, *location);
        if (!next)
            return response; // an unusable Location: the 3xx answer stands as it is
        auto next_origin = parse_origin(*next);
        if (!next_origin)
            return make_error(http_failure(HttpKind::Redirect, request.url, "redirect to an address that is not http or https: " + *next));
        bool const same_origin = *next_origin == *origin;
        follow_to(request, std::move(*next), same_origin, response->status);
    }
}

JiraClient::JiraClient(JiraConfig const& config, ClientOptions options)
    : JiraClient(config.jira_base_url, config.email, config.api_token, std::move(options))
{
}

JiraClient::JiraClient(std::string_view base_url, std::string_view email, std::string_view api_token, ClientOptions options)
    : m_base_url(strip_trailing_slashes(base_url))
    , m_authorization("Basic " + base64_encode(std::string(email) + ":" + std::string(api_token)))
    , m_transport(std::make_shared<Transport>())
{
    global_init();
    m_transport->options = std::move(options);
}

ClientOptions const& JiraClient::options() const { return m_transport->options; }

std::string JiraClient::url_for(std::string_view path_and_query) const { return m_base_url + std::string(path_and_query); }

Result<HttpResponse, JiraError> JiraClient::send(Method method, std::string_view path_and_query, std::optional<Json> const& body,
    Accept accept, Resend resend) const
{
    HttpRequest request;
    request.method = method;
    request.fresh_connection = method == Method::Post && resend == Resend::ByMethod;
    request.url = url_for(path_and_query);
    request.headers.emplace_back("Authorization", m_authorization);
    if (accept == Accept::Json)
        request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump();
    }
    auto origin = parse_origin(request.url);
    if (!origin) {
        // No scheme, another scheme, or text that is no address at all.
        return make_error(builder_failure(std::nullopt, "not an absolute http or https address: " + request.url));
    }
    auto response = TRY(m_transport->run(std::move(request)));
    return check_status(std::move(response));
}

Result<Json, JiraError> JiraClient::get_json(std::string_view path_and_query) const
{
    auto response = TRY(send(Method::Get, path_and_query));
    return decode_json(response);
}

Result<Json, JiraError> JiraClient::post_json(std::string_view path_and_query, Json const& body) const
{
    auto response = TRY(send(Method::Post, path_and_query, body));
    return decode_json(response);
}

Result<Json, JiraError> JiraClient::put_json(std::string_view path_and_query, Json const& body) const
{
    auto response = TRY(send(Method::Put, path_and_query, body));
    return decode_json(response);
}

Result<void, JiraError> JiraClient::delete_resource(std::string_view path_and_query) const
{
    TRY(send(Method::Delete, path_and_query, std::nullopt, Accept::Any));
    return {};
}

Result<HttpResponse, JiraError> JiraClient::fetch(HttpRequest const& request) const { return m_transport->run(request); }

Result<HttpResponse, JiraError> JiraClient::check_status(HttpResponse response)
{
    if (auto reason = failed_login_reason(response); reason && response.status != 401) {
        // Jira serves a request whose credentials fail as an anonymous user wherever the resource
        // allows it: a search answers 200 with the issues anonymous may see (none, on a private
        // site), an issue 404. Taken at its word, a revoked token would empty the time log
        // without an error. Whatever the status, it is the login's refusal (a 401 keeps its body).
        return make_error(JiraError::api(401,
            "Jira did not accept the e-mail and API token and answered as an anonymous user (status "
                + std::to_string(response.status) + ", X-Seraph-LoginReason: " + *reason + ")"));
    }
    if (is_success(response.status))
        return response;
    // The rate limit's "Retry-After" travels with the error: the sync engine waits that long.
    return make_error(JiraError::api(response.status, utf8_lossy(response.body), response.header("Retry-After")));
}

Result<Json, JiraError> JiraClient::decode_json(HttpResponse const& response)
{
    Json value = Json::parse(response.body, nullptr, false);
    if (value.is_discarded()) {
        // The decoding step does not know the address: the text is the kind's alone.
        return make_error(decode_error("the answer body is not valid JSON (answer from " + response.url + ")"));
    }
    return value;
}

} // namespace kolvex::jira
