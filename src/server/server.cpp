#include "server/server.hpp"

#include "cache/settings.hpp"
#include "commands/timer_commands.hpp"
#include "jira/config.hpp"
#include "server/issue_fetcher.hpp"
#include "server/policy.hpp"
#include "server/relay.hpp"
#include "server/timer_routes.hpp"
#include "server/tickets.hpp"
#include "server/wire.hpp"
#include "timer/timer.hpp"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace kolvex::server {

namespace {

// Every answer names the request headers it depends on, so that no cache hands one origin's
// answer to another.
constexpr char const* vary_value = "origin, access-control-request-method, access-control-request-headers";

enum class Method { Get,
    Post };
// What a route reads of the body before its handler runs.
enum class BodyKind { None,
    // The request must carry a JSON content type; route() checks that before the handler parses
    // the body.
    Json,
    // Any content type will do, but the bytes must be valid UTF-8.
    Text,
    // The body is still read, and one that is too large or breaks off is still refused; only its
    // type and content are not looked at.
    Ignored };

// How reading the body went.
enum class BodyRead { Ok,
    TooLarge,
    Broken };

// What a handler gets for one request. The body is owned, but the request is a reference and the
// header views point into it, so a handler must copy whatever has to outlive the call.
struct Call {
    httplib::Request const& request;
    std::string body;

    std::optional<std::string_view> header(char const* name) const
    {
        if (!request.has_header(name))
            return std::nullopt;
        // The first header of that name; cpp-httplib keeps them in a multimap in arrival order.
        return std::string_view(request.headers.find(name)->second);
    }
    std::optional<std::string_view> origin() const { return header("Origin"); }
};

// cpp-httplib listens with a backlog of 5: a burst of new connections (a browser opening several
// at once) would see SYNs dropped and retried a second later. The listening socket is reachable
// here to raise it.
class Listener final : public httplib::Server {
public:
    // svr_sock_ is a protected member of the library's class, hence the subclass. It holds a
    // usable socket only after a successful bind.
    int listening_socket() const { return svr_sock_; }
};

// Declared ahead because Handler names it. Handlers are plain functions, which lets the route
// table be constexpr.
class HttpServer;
using Handler = Answer (*)(HttpServer&, Call const&);

// The path is compared whole and case-sensitively, without patterns: "/status/" does not match
// "/status" and gets a 404.
struct Route {
    std::string_view path;
    Method method;
    BodyKind body;
    Handler handler;
};

// The Jira site's origin, read from the settings at most every few seconds: CORS asks for it on
// requests from web pages, and the settings live in a file and the keyring.
class JiraSiteOrigin {
public:
    // A changed Jira address can take up to five seconds to take effect here.
    std::optional<std::string> get(AppContext& app)
    {
        auto const now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_mutex);
            if (m_read && now - m_read_at < std::chrono::seconds(5))
                return m_origin;
        }
        // The load runs with the mutex free, so slow file or keyring access does not hold up other
        // threads at the lock. After expiry several threads may load at once; each stores what it
        // read.
        std::optional<std::string> origin;
        if (app.secrets) {
            if (auto config = jira::JiraConfig::load(*app.secrets); config.has_value())
                origin = site_origin(config->jira_base_url);
        }
        // Having no origin is remembered as well, so that a missing configuration is not read
        // again on each request. The five seconds count from before the load.
        std::lock_guard lock(m_mutex);
        m_origin = origin;
        m_read = true;
        m_read_at = now;
        return origin;
    }

private:
    std::mutex m_mutex;
    // Tells "not read yet" from "read, and there was no origin", which m_origin alone cannot.
    bool m_read { false };
    std::chrono::steady_clock::time_point m_read_at;
    std::optional<std::string> m_origin;
};

// The calls must come in the order bind(), run(), wait_running(). The library's callbacks and the
// thread hold `this`, so the object must not move; start_server keeps it behind a unique_ptr.
class HttpServer final : public RunningServer {
public:
    // The fetcher's limits are read from m_options, not from the parameter, which has been moved
    // from by then. This relies on m_options being declared before m_fetcher, as members are
    // initialised in declaration order.
    HttpServer(AppContext& app, ServerOptions options, OriginPolicy policy)
        : m_app(app)
        , m_options(std::move(options))
        , m_policy(std::move(policy))
        , m_fetcher(IssueFetcher::create(app,
              { m_options.max_parallel_fetches, m_options.max_waiting_fetches, m_options.fetch_failure_pause_ms }))
    {
    }

    // Joins the thread before the members go: destroying a std::thread that is still joinable ends
    // the process.
    ~HttpServer() override { stop(); }

    Result<void, std::string> bind();
    void run()
    {
        // listen_after_bind blocks for as long as the server serves, so it needs a thread of its
        // own.
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
    }
    // Polls every millisecond and gives false once the limit has passed without the loop running.
    bool wait_running(std::chrono::milliseconds limit)
    {
        auto const until = std::chrono::steady_clock::now() + limit;
        while (!m_http.is_running()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::uint16_t port() const override { return m_port; }
    void stop() override
    {
        // The mutex lets several threads call stop(): the first joins, a later one finds nothing
        // joinable and returns. A handler must not call it, because the joined thread itself waits
        // for running handlers to finish.
        std::lock_guard lock(m_stop_mutex);
        m_http.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    AppContext& app() { return m_app; }
    OriginPolicy const& policy() const { return m_policy; }
    IssueFetcher& fetcher() { return *m_fetcher; }

private:
    void install();
    Answer route(Call const& call, BodyRead read);
    void serve(httplib::Request const& request, httplib::Response& response, std::string body, BodyRead read);
    bool cors_allowed(std::optional<std::string_view> origin);

    AppContext& m_app;
    ServerOptions m_options;
    OriginPolicy m_policy;
    std::shared_ptr<IssueFetcher> m_fetcher;
    JiraSiteOrigin m_jira_origin;
    Listener m_http;
    std::thread m_thread;
    std::mutex m_stop_mutex;
    // Written in bind(), before the thread exists, and only read afterwards, so the handlers need
    // no lock for it. With a requested port of 0 it holds the one the system chose.
    std::uint16_t m_port { 0 };
};

// The three plain reads.

Answer status_handler(HttpServer& server, Call const&)
{
    // Running means only that the slot holds a timer.
    bool running = server.app().timer.with([](TimerState const& timer) { return timer.has_value(); });
    return Answer::json({ { "running", running } });
}

Answer jira_host_handler(HttpServer& server, Call const&)
{
    auto& app = server.app();
    // Stays null when there is no secret store or the configuration cannot be loaded; the request
    // is answered normally all the same.
    nlohmann::json base_url = nullptr;
    if (app.secrets) {
        if (auto config = jira::JiraConfig::load(*app.secrets); config.has_value())
            base_url = config->jira_base_url;
    }
    return Answer::json({ { "baseUrl", base_url } });
}

Answer timer_state_handler(HttpServer& server, Call const&)
{
    auto dto = timer::TimerStateDto::from(server.app().timer.get());
    // Absent values are sent as null instead of leaving the key out, so the answer has the same
    // four keys whether or not a timer runs.
    auto optional_text = [](std::optional<std::string> const& text) { return text ? nlohmann::json(*text) : nlohmann::json(nullptr); };
    return Answer::json({
        { "isRunning", dto.is_running },
        { "issueId", optional_text(dto.issue_id) },
        { "issueKey", optional_text(dto.issue_key) },
        { "startedAt", dto.started_at ? nlohmann::json(*dto.started_at) : nlohmann::json(nullptr) },
    });
}

// The extension's reports and timer control.

Answer visible_tickets_handler(HttpServer& server, Call const& call)
{
    // The body is parsed before the origin is checked, so a malformed one gets its own error
    // whatever the origin. Nothing is applied until both have passed.
    auto payload = read_visible_tickets_payload(call.body);
    if (payload.is_error())
        return payload.release_error();
    if (!is_extension_origin(call.origin(), server.policy()))
        return Answer::bare(403);
    // Stays empty when the report names no active issue, and is passed on like that.
    std::optional<std::string> active;
    if (payload->active_issue)
        active = payload->active_issue->issue_key;
    apply_visible_tickets(server.app(), server.fetcher(), payload->tickets, std::move(active));
    return Answer::bare(200);
}

Answer active_ticket_handler(HttpServer& server, Call const& call)
{
    auto payload = read_active_ticket_payload(call.body);
    if (payload.is_error())
        return payload.release_error();
    if (!is_extension_origin(call.origin(), server.policy()))
        return Answer::bare(403);
    // A single ticket is handled as a visible list of one that is also the active one, so both
    // routes share apply_visible_tickets.
    std::vector<VisibleTicketInput> tickets { *payload };
    apply_visible_tickets(server.app(), server.fetcher(), tickets, payload->issue_key);
    return Answer::bare(200);
}

Answer start_timer_handler(HttpServer& server, Call const& call)
{
    auto payload = read_start_timer_payload(call.body);
    if (payload.is_error())
        return payload.release_error();
    if (!is_extension_origin(call.origin(), server.policy()))
        return Answer::bare(403);
    // The function's result becomes the HTTP status of an answer without a body.
    return Answer::bare(start_timer_from_extension(server.app(), payload->issue_key));
}

Answer stop_timer_handler(HttpServer& server, Call const& call)
{
    if (!is_extension_origin(call.origin(), server.policy()))
        return Answer::bare(403);
    return Answer::bare(stop_timer_from_extension(server.app()));
}

// The sign-in relay.

Answer auth_callback_handler(HttpServer& server, Call const& call)
{
    // The query is cut from the raw target so that decode_form sees it undecoded and can report a
    // malformed one. "/auth/callback?code=abc" gives "code=abc"; a target without '?' gives an
    // empty query. The views stay valid because the target belongs to the request.
    auto const& target = call.request.target;
    auto query_at = target.find('?');
    std::string_view query = query_at == std::string::npos ? std::string_view() : std::string_view(target).substr(query_at + 1);
    auto fields = decode_form(query, { "code", "error", "error_description" });
    if (fields.is_error())
        return bad_query(fields.error());
    return auth_callback(server.app(), *fields);
}

Answer auth_token_handler(HttpServer& server, Call const& call)
{
    return auth_token(server.app(), server.port(), call.origin(), call.body);
}

Answer auth_pending_handler(HttpServer& server, Call const& call)
{
    return auth_pending(server.app(), server.policy(), call.origin());
}

// A new route needs one row here and its handler. From the row, route() enforces the method and
// the body kind, but not the Origin: a handler that changes or hands out state has to check that
// itself.
constexpr Route routes[] = {
    { "/status", Method::Get, BodyKind::None, status_handler },
    { "/jira-host", Method::Get, BodyKind::None, jira_host_handler },
    { "/visible-tickets", Method::Post, BodyKind::Json, visible_tickets_handler },
    { "/active-ticket", Method::Post, BodyKind::Json, active_ticket_handler },
    { "/timer-state", Method::Get, BodyKind::None, timer_state_handler },
    { "/start-timer", Method::Post, BodyKind::Json, start_timer_handler },
    { "/stop-timer", Method::Post, BodyKind::Ignored, stop_timer_handler },
    { "/auth/callback", Method::Get, BodyKind::None, auth_callback_handler },
    { "/auth/token", Method::Post, BodyKind::Text, auth_token_handler },
    { "/auth/pending", Method::Get, BodyKind::None, auth_pending_handler },
};

// HEAD counts as GET because the library sends HEAD requests through the GET handlers and leaves
// the body out of the answer.
bool serves(Route const& route, std::string_view method)
{
    return route.method == Method::Get ? (method == "GET" || method == "HEAD") : method == "POST";
}

Result<void, std::string> HttpServer::bind()
{
    // Has to come before the bind: the socket options are applied when the library creates the
    // socket.
    install();
    // Cleared so that a value left by an earlier call is not reported as the reason of a failed
    // bind.
    errno = 0;
    if (m_options.port == 0) {
        int port = m_http.bind_to_any_port("127.0.0.1");
        if (port > 0) {
            m_port = static_cast<std::uint16_t>(port);
            ::listen(m_http.listening_socket(), SOMAXCONN);
            return {};
        }
    } else if (m_http.bind_to_port("127.0.0.1", m_options.port)) {
        m_port = m_options.port;
        ::listen(m_http.listening_socket(), SOMAXCONN);
        return {};
    }
    // Saved before strerror and the string building, which may change errno. On Linux a port
    // already taken reads "failed to bind port 4000: Address already in use (os error 98)".
    int error = errno;
    std::string reason = error != 0 ? std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"
                                    : std::string("could not bind to the address");
    return make_error("failed to bind port " + std::to_string(m_options.port) + ": " + reason);
}

void HttpServer::install()
{
    auto const threads = m_options.threads;
    // The library owns and deletes the pool returned here. A connection occupies one of its
    // threads for its whole life, so the thread count limits how many are served at the same time.
    m_http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    auto const timeout = static_cast<time_t>(m_options.io_timeout.count());
    m_http.set_read_timeout(timeout);
    m_http.set_write_timeout(timeout);
    // A kept-alive connection holds its thread until it goes idle: idle connections are closed
    // soon, so that waiting ones get served.
    m_http.set_keep_alive_max_count(100);
    m_http.set_keep_alive_timeout(2);
    m_http.set_payload_max_length(max_body_bytes);
    // Answers go out at once, not held back until the client acknowledged the head.
    m_http.set_tcp_nodelay(true);
    // The listening socket: address reuse after a restart, but never a second listener on the same
    // port (cpp-httplib's default would allow that through SO_REUSEPORT), and closed on exec.
    m_http.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    });

    auto without_body = [this](httplib::Request const& request, httplib::Response& response) {
        serve(request, response, request.body, BodyRead::Ok);
    };
    auto with_body = [this](httplib::Request const& request, httplib::Response& response, httplib::ContentReader const& reader) {
        // A request that announces neither a length nor chunks has no body at all (a bare
        // `curl -X POST`); cpp-httplib's reader would wait for the connection to close instead.
        if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
            serve(request, response, {}, BodyRead::Ok);
            return;
        }
        std::string body;
        bool too_large = false;
        // The size is tested before appending, so the body never grows past max_body_bytes, while
        // one of exactly that size is accepted. Returning false stops the reader, which then
        // reports failure; too_large keeps this case apart from a connection that broke.
        bool complete = reader([&](char const* data, std::size_t length) {
            if (body.size() + length > max_body_bytes) {
                too_large = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // The library sets 413 itself when it refuses a body for its length, possibly without
        // calling the receiver, so the flag alone would miss that case.
        auto read = complete ? BodyRead::Ok : (too_large || response.status == 413) ? BodyRead::TooLarge
                                                                                    : BodyRead::Broken;
        serve(request, response, std::move(body), read);
    };
    // One pattern catches every path, so that unknown paths and wrong methods reach route() and
    // are answered there instead of by the library.
    m_http.Get(".*", without_body);
    m_http.Options(".*", without_body);
    m_http.Post(".*", with_body);
    m_http.Put(".*", with_body);
    m_http.Patch(".*", with_body);
    m_http.Delete(".*", with_body);
    // Every answer, the library's own refusals included, gets the CORS headers of its origin.
    m_http.set_post_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
        // Set before the test for an Origin, as an answer to a request without one must not be
        // reused for a request that has one.
        response.set_header("Vary", vary_value);
        if (!request.has_header("Origin"))
            return;
        // The origin is echoed, since the header can name only one. A request with a refused Host
        // does not get it, even from an accepted origin.
        auto origin = request.get_header_value("Origin");
        if (is_allowed_host(request.has_header("Host") ? std::optional<std::string_view>(request.get_header_value("Host")) : std::nullopt, m_port)
            && cors_allowed(origin))
            response.set_header("Access-Control-Allow-Origin", origin);
    });
}

bool HttpServer::cors_allowed(std::optional<std::string_view> origin)
{
    if (!origin)
        return false;
    // The cheap checks come first: an extension origin or one such as "null" is decided without
    // reading the settings.
    if (is_extension_origin(origin, m_policy))
        return true;
    if (!origin->starts_with("https://") && !origin->starts_with("http://"))
        return false;
    auto jira = m_jira_origin.get(m_app);
    return jira && *jira == *origin;
}

// The first failing check decides the answer, so their order is part of the behaviour. The Host
// comes before everything else, and preflights are answered before the path lookup, so an allowed
// origin gets 200 for an unknown path too. The body has already been read by then, but its outcome
// counts only after path, method and content type.
Answer HttpServer::route(Call const& call, BodyRead read)
{
    auto const& request = call.request;
    if (!is_allowed_host(call.header("Host"), m_port))
        return Answer::bare(421);
    if (request.method == "OPTIONS") {
        // A preflight: only the origins that may read the answers are told they may ask.
        if (!cors_allowed(call.origin()))
            return Answer::bare(403);
        auto answer = Answer::bare(200);
        // Access-Control-Allow-Origin is missing here because the post-routing hook adds it.
        answer.headers = { { "Access-Control-Allow-Methods", "GET,POST" }, { "Access-Control-Allow-Headers", "*" } };
        return answer;
    }
    auto found = std::find_if(std::begin(routes), std::end(routes), [&](Route const& r) { return r.path == request.path; });
    if (found == std::end(routes))
        return Answer::bare(404);
    if (!serves(*found, request.method)) {
        auto answer = Answer::bare(405);
        answer.headers = { { "Allow", found->method == Method::Get ? "GET,HEAD" : "POST" } };
        return answer;
    }
    // A browser sends a cross-origin request with a JSON content type only after a preflight, and
    // the branch above refuses that to origins that may not read the answers.
    if (found->body == BodyKind::Json && !is_json_content_type(call.header("Content-Type")))
        return unsupported_media_type();
    if (read == BodyRead::TooLarge)
        return body_too_large();
    // Stops a truncated body from reaching a handler, where the part that arrived could pass for a
    // complete form.
    if (read == BodyRead::Broken)
        return Answer::text(400, "Failed to buffer the request body: the body ended early");
    if (found->body == BodyKind::Text) {
        // auth_token counts on this check and does not repeat it.
        if (auto problem = utf8_problem(call.body))
            return bad_utf8(*problem);
    }
    return found->handler(*this, call);
}

void HttpServer::serve(httplib::Request const& request, httplib::Response& response, std::string body, BodyRead read)
{
    Call call { request, std::move(body) };
    auto answer = route(call, read);
    // Set for every answer, replacing a status the library may have left while the body was read.
    response.status = answer.status;
    for (auto& [name, value] : answer.headers)
        response.set_header(name, value);
    // Without a content type, set_content is skipped and the answer goes out with no body.
    if (!answer.content_type.empty())
        response.set_content(std::move(answer.body), answer.content_type.c_str());
}

}

Result<std::unique_ptr<RunningServer>, std::string> start_server(AppContext& app, ServerOptions options)
{
    OriginPolicy policy;
    // A list given in the options, even an empty one, wins over the stored setting, which is then
    // not read. It is copied because the options are still passed on whole below.
    if (options.extension_allow_list) {
        policy.extension_allow_list = options.extension_allow_list;
    } else if (app.db) {
        auto setting = cache::get_setting(*app.db, extension_origins_setting);
        if (setting.has_value() && setting.value())
            policy.extension_allow_list = parse_extension_allow_list(*setting.value());
    }
    auto server = std::make_unique<HttpServer>(app, std::move(options), std::move(policy));
    auto bound = server->bind();
    if (bound.is_error())
        return make_error(bound.release_error());
    // Published after the bind, when the real port is known, and before the first request is
    // served, so that the relay does not see a stale value.
    app.sign_in_relay.with([port = server->port()](SignInRelay& relay) { relay.port = port; });
    server->run();
    // Serving before the caller goes on: a stop that came before the loop started would be lost.
    if (!server->wait_running(std::chrono::seconds(5)))
        return make_error("failed to bind port " + std::to_string(server->port()) + ": the server did not start");
    return std::unique_ptr<RunningServer>(std::move(server));
}

// The options are taken by value, since a coroutine's frame must own what it uses after the caller
// has gone on; app is a reference and has to outlive the frame. If the start fails, the error is
// reported and the coroutine ends without a server.
asio::awaitable<void> run_server(AppContext& app, ServerOptions options)
{
    auto started = start_server(app, std::move(options));
    if (started.is_error()) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        app.shell.report_error(started.error());
        co_return;
    }
    // This local owns the server for as long as the frame exists; letting it go earlier would stop
    // the server.
    auto running = started.release_value();
    // Serves until the runtime shuts down: the wait never ends, and the shutdown destroys this
    // frame, which stops the server.
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::use_awaitable);
}

} // namespace kolvex::server
