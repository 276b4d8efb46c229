#pragma once
// FakeJira: a real HTTP server on 127.0.0.1 (cpp-httplib) standing in for a Jira Cloud site in
// tests. This core gives the server, a request log, routing on the RAW request target (percent-
// encoding intact, since cpp-httplib decodes req.path) and fault injection; the stateful model of
// issues, worklogs and users registers its routes on top of it from files of its own.
//
// Answering order for each request: it is logged; a pending injection that matches answers in
// place of everything else; then the Authorization check (when one is required); then the routes,
// first registered first; then the fallback handler; else 404.

#include "common/json.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kolvex::fake {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
    std::string method;
    std::string target; // the raw request target: "/rest/api/3/issue/A%2FB/worklog?startAt=0"
    std::string raw_path; // the target up to "?", still encoded
    std::string raw_query; // after "?", still encoded; empty when there is none
    FakeHeaders headers; // as received
    std::string body;

    // The first header of that name (any case).
    std::optional<std::string> header(std::string_view name) const;
    // The decoded value of the first query parameter of that name.
    std::optional<std::string> query_param(std::string_view name) const;
};

// Ways an answer can go wrong on the wire.
enum class Fault {
    None,
    // Hold the answer until the server stops (or stall_limit passes): the client times out.
    Stall,
    // Send the head with a Content-Length longer than the bytes that follow, then close.
    CutBody,
    // Close the connection without sending a byte of the answer (as a server, or a proxy in
    // front of it, does when it drops a kept-alive connection after doing the work).
    Drop,
    // Hold the answer until the test calls release_held() (or the server stops), then send it:
    // an answer that arrives late, after the client may have given up on it.
    Hold,
};

struct FakeResponse {
    int status { 200 };
    std::string body; // raw bytes, sent as they are (invalid UTF-8 included)
    // Empty: no Content-Type header at all.
    std::string content_type { "application/json" };
    FakeHeaders headers;
    Fault fault { Fault::None };
    // CutBody: the Content-Length announced (the bytes sent are `body`).
    std::size_t declared_length { 0 };
    // Time before the head is sent.
    std::chrono::milliseconds delay { 0 };

    static FakeResponse json(int status, Json const& body);
    static FakeResponse text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
    static FakeResponse no_content(int status = 204);
    static FakeResponse redirect(int status, std::string location);
    static FakeResponse stall();
    // The head announces `declared_length` bytes; `partial` (shorter) is all that is sent.
    static FakeResponse cut_body(int status, std::string partial, std::size_t declared_length);
};

using FakeHandler = std::function<FakeResponse(FakeRequest const&)>;
using RouteHandler = std::function<FakeResponse(FakeRequest const&, std::smatch const&)>;

struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path private_key;
};

class FakeJira {
public:
    struct Options {
        // Serve https with this certificate instead of plain http.
        std::optional<TlsFiles> tls;
        // 0: an ephemeral port.
        int port { 0 };
        // Longest a Stall holds an answer when the server is not stopped first.
        std::chrono::milliseconds stall_limit { 20000 };
    };

    FakeJira();
    explicit FakeJira(Options);
    ~FakeJira();
    FakeJira(FakeJira const&) = delete;
    FakeJira& operator=(FakeJira const&) = delete;

    // "http://127.0.0.1:PORT" (https for the TLS variant), without a trailing slash.
    std::string base_url() const;
    int port() const { return m_port; }
    bool is_tls() const { return m_tls; }

    // Answers requests of `method` ("GET", ...; empty for any) whose raw path (still encoded,
    // without the query) matches `raw_path_pattern` whole.
    void route(std::string method, std::string const& raw_path_pattern, RouteHandler);
    // Answers what no route takes.
    void set_fallback(FakeHandler);

    // The next `times` requests that match answer with `response` in place of their route.
    void inject(std::string method, std::string const& raw_path_pattern, FakeResponse response, int times = 1);
    // The next `times` matching requests run their route (its changes stay) and then have their
    // answer broken by `fault`: a write that Jira saved but whose answer never arrived.
    void break_answer_after_handling(std::string method, std::string const& raw_path_pattern, Fault fault, int times = 1);

    // The next `times` matching requests are handled (their route runs, so a create is saved) only
    // after `delay`, and answered then: a site that commits slowly, after the client gave up.
    void commit_after(std::string method, std::string const& raw_path_pattern, std::chrono::milliseconds delay, int times = 1);

    // Sends every answer held by Fault::Hold now. Answers held later wait for the next call.
    void release_held();
    // Answers being held right now.
    int held() const { return m_held.load(); }

    // Requests whose Authorization differs from `value` get 401; empty turns the check off.
    void require_authorization(std::string value);

    // Requests being answered right now (delays and stalls included), and the most at once since
    // the server started or the last reset: how tests check a limit on parallel requests.
    int in_flight() const { return m_in_flight.load(); }
    int peak_concurrency() const { return m_peak.load(); }
    void reset_peak_concurrency() { m_peak.store(m_in_flight.load()); }

    std::vector<FakeRequest> requests() const;
    std::size_t request_count() const;
    std::optional<FakeRequest> last_request() const;
    void clear_requests();

    // Stops serving; stalled answers are released. Called by the destructor.
    void stop();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteHandler handler;
    };
    struct Injection {
        std::string method;
        std::optional<std::regex> pattern;
        std::optional<FakeResponse> response; // in place of the route
        Fault fault_after { Fault::None }; // after the route
        std::chrono::milliseconds handle_delay { 0 }; // before the route
        int times { 1 };
    };

    FakeResponse answer(FakeRequest const&);
    bool wait_or_stopped(std::chrono::milliseconds);

    Options m_options;
    bool m_tls { false };
    int m_port { 0 };
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped_cv;
    bool m_stopping { false };
    std::vector<FakeRequest> m_log;
    std::vector<Route> m_routes;
    std::vector<Injection> m_injections;
    FakeHandler m_fallback;
    std::string m_required_authorization;
    std::uint64_t m_release_generation { 0 };
    std::atomic<int> m_held { 0 };
    std::atomic<int> m_in_flight { 0 };
    std::atomic<int> m_peak { 0 };
};

// An address on 127.0.0.1 where nothing listens (a port that was bound and closed again).
std::string refused_base_url();

// A self-signed certificate for 127.0.0.1 and localhost (EC P-256, valid for a day), written as PEM
// files into `directory`.
TlsFiles make_self_signed_certificate(std::filesystem::path const& directory);

// A server on 127.0.0.1 that reads each request head, writes `answer` exactly as given (raw HTTP
// bytes; nothing when empty) and closes the connection. Empty, it answers without a byte; with
// text, it sends what cpp-httplib would not (an answer without any Content-Type, for example).
class RawReplyServer {
public:
    explicit RawReplyServer(std::string answer = {});
    ~RawReplyServer();
    RawReplyServer(RawReplyServer const&) = delete;
    RawReplyServer& operator=(RawReplyServer const&) = delete;

    std::string base_url() const;
    int port() const { return m_port; }

private:
    int m_listen_fd { -1 };
    int m_port { 0 };
    std::thread m_thread;
};
using EmptyReplyServer = RawReplyServer;

// Percent-decoding of one query value ("+" is a space).
std::string percent_decode(std::string_view text, bool plus_is_space = false);

} // namespace kolvex::fake
