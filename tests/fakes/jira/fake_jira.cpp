/*
 * Runs an HTTP or HTTPS server on loopback whose worker threads log each request, ask answer()
 * what to reply, and then act out any fault on the connection. Tests change routes, injections and
 * the log from other threads, so these are guarded by m_mutex, while the counters are atomics. One
 * condition variable serves delayed, stalled and held answers: stop() ends them all,
 * release_held() only the held ones. Two helpers work on bare sockets instead: one yields an
 * address that refuses connections, the other a server that replies with fixed bytes.
 */
#include "fakes/jira/fake_jira.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace kolvex::fake {

namespace {

// Header names compare without regard to case. The casts matter because std::tolower is undefined
// for negative char values.
bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
            [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

bool method_matches(std::string const& wanted, std::string const& method) { return wanted.empty() || wanted == method; }

// The server's end of the connection a request came on: the socket whose own port is the server's
// and whose peer is the client's port (the client's end, in this same process during unit tests,
// has them the other way round). -1 when none is found.
int server_socket_of(int local_port, int remote_port)
{
    // Descriptors 0 to 2 are the standard streams. Numbers can have gaps, so an unused one below
    // 4096 is only skipped; past that, the first unused one ends the scan.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_in local {}, peer {};
        socklen_t local_length = sizeof local, peer_length = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) {
            if (errno == EBADF && fd > 4096)
                break;
            continue;
        }
        // The listening socket has the server's port too, but it has no peer, so getpeername fails
        // and it is passed over.
        if (local.sin_family != AF_INET || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
            continue;
        if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port)
            return fd;
    }
    return -1;
}

} // namespace

// Decodes in one pass and leaves a malformed escape as it stands: "%2F" becomes 2 * 16 + 15 = 47,
// which is "/", while "%2" and "%zz" come out unchanged.
std::string percent_decode(std::string_view text, bool plus_is_space)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text: for "%2F" at i = 0, 2 < 3 holds; for "%2", 2 < 2
        // does not.
        if (c == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // Skips the two digits; the loop's own increment steps over the "%".
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> FakeRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (same_name(key, name))
            return value;
    return std::nullopt;
}

// Splits on the raw "&" and "=" first and decodes afterwards, so an encoded separator stays part
// of its value: in "a=1&b=x%26y", b is "x&y". A name without "=" gives an empty string, a missing
// name gives nullopt.
std::optional<std::string> FakeRequest::query_param(std::string_view name) const
{
    std::string_view query = raw_query;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        std::string key = percent_decode(pair.substr(0, eq), true);
        if (key == name)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

FakeResponse FakeResponse::json(int status, Json const& body)
{
    FakeResponse response;
    response.status = status;
    response.body = body.dump();
    return response;
}

FakeResponse FakeResponse::text(int status, std::string body, std::string content_type)
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

FakeResponse FakeResponse::no_content(int status)
{
    FakeResponse response;
    response.status = status;
    response.content_type.clear();
    return response;
}

FakeResponse FakeResponse::redirect(int status, std::string location)
{
    FakeResponse response;
    response.status = status;
    response.content_type.clear();
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

FakeResponse FakeResponse::stall()
{
    FakeResponse response;
    response.fault = Fault::Stall;
    return response;
}

FakeResponse FakeResponse::cut_body(int status, std::string partial, std::size_t declared_length)
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(partial);
    response.fault = Fault::CutBody;
    response.declared_length = declared_length;
    return response;
}

FakeJira::FakeJira()
    : FakeJira(Options {})
{
}

// Sets up the server, installs one handler for the listed methods, binds, and starts the listening
// thread. An invalid server or a failed bind throws before that thread exists.
FakeJira::FakeJira(Options options)
    : m_options(std::move(options))
{
    if (m_options.tls) {
        m_tls = true;
        m_server = std::make_unique<httplib::SSLServer>(m_options.tls->certificate.c_str(), m_options.tls->private_key.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        throw std::runtime_error("fake Jira: server could not be set up (certificate?)");
    // A delayed, stalled or held answer keeps its worker busy until it ends, so 16 of them at once
    // leave none for other requests. cpp-httplib takes ownership of the pool.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // An idle kept-alive connection occupies a worker as well; one second frees it soon.
    m_server->set_keep_alive_timeout(1);
    // The head and the body go out in separate writes; without this, Nagle and delayed ACKs add
    // about 40 ms to every answer.
    m_server->set_tcp_nodelay(true);

    auto handler = [this](httplib::Request const& req, httplib::Response& res) {
        int now = ++m_in_flight;
        // Raises the peak without a lock. A failed exchange reloads peak, and the loop ends once
        // it is no longer below now: if 4 is stored while another thread tries to store 3, that
        // thread sees 4 and gives up.
        for (int peak = m_peak.load(); now > peak && !m_peak.compare_exchange_weak(peak, now);) { }
        // The destructor lowers the count on every way out of the handler, early returns and
        // exceptions included.
        struct Leave {
            std::atomic<int>& in_flight;
            ~Leave() { --in_flight; }
        } leave { m_in_flight };
        FakeRequest request;
        request.method = req.method;
        request.target = req.target;
        auto question = req.target.find('?');
        request.raw_path = req.target.substr(0, question);
        if (question != std::string::npos)
            request.raw_query = req.target.substr(question + 1);
        for (auto const& [name, value] : req.headers) {
            // cpp-httplib adds these itself; they never came over the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(name, value);
        }
        request.body = req.body;
        {
            // Logged before answering, so a test can see a request whose answer is still being
            // held. The lock must end with this block, because answer() locks the same mutex,
            // which is not recursive.
            std::lock_guard lock(m_mutex);
            m_log.push_back(request);
        }

        FakeResponse response = answer(request);

        // The delay comes ahead of any fault, so the two add up. A true result means the server is
        // stopping.
        if (response.delay.count() > 0 && wait_or_stopped(response.delay))
            return;
        if (response.fault == Fault::Drop) {
            // Shut the connection down under cpp-httplib: whatever it writes next goes nowhere,
            // and the client reads the end of the connection where an answer should be.
            if (int fd = server_socket_of(req.local_port, req.remote_port); fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            res.status = 500;
            return;
        }
        if (response.fault == Fault::Hold) {
            ++m_held;
            std::unique_lock lock(m_mutex);
            // Remembers the generation on entry, so one release frees the answers already waiting
            // and not later ones: an answer held at generation 4 leaves when it becomes 5, and the
            // next one held reads 5 and waits for 6. After a release the code goes on to send the
            // response normally.
            auto generation = m_release_generation;
            m_stopped_cv.wait(lock, [&] { return m_stopping || m_release_generation != generation; });
            --m_held;
            if (m_stopping)
                return;
        }
        if (response.fault == Fault::Stall) {
            // The result does not matter here: a client still connected after the limit, or at the
            // stop, is given the 503.
            wait_or_stopped(m_options.stall_limit);
            res.status = 503;
            return;
        }
        res.status = response.status;
        for (auto const& [name, value] : response.headers)
            res.set_header(name, value);
        if (response.fault == Fault::CutBody) {
            // cpp-httplib calls the provider after this handler has returned, when the local
            // response is gone, so the bytes live in a shared pointer that the lambda keeps.
            auto partial = std::make_shared<std::string>(response.body);
            // At least one announced byte must be missing, or the body would be complete: 10 bytes
            // with a declared length of 5 are announced as 11.
            std::size_t declared = std::max(response.declared_length, partial->size() + 1);
            res.set_content_provider(declared, response.content_type,
                [partial](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !partial->empty())
                        sink.write(partial->data(), partial->size());
                    return false; // breaks the connection off
                });
            return;
        }
        // set_content would add a Content-Type header, so the body is assigned directly when there
        // is to be none.
        if (response.content_type.empty())
            res.body = response.body;
        else
            res.set_content(response.body, response.content_type);
    };
    // The pattern takes any path, which leaves the real routing to answer(), where the undecoded
    // path is matched.
    for (auto* method : { "GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS" }) {
        std::string name = method;
        if (name == "GET")
            m_server->Get(".*", handler);
        else if (name == "POST")
            m_server->Post(".*", handler);
        else if (name == "PUT")
            m_server->Put(".*", handler);
        else if (name == "DELETE")
            m_server->Delete(".*", handler);
        else if (name == "PATCH")
            m_server->Patch(".*", handler);
        else
            m_server->Options(".*", handler);
    }

    // Binding happens before the thread starts, so the port is known and a failure can be thrown
    // from here. Both branches report failure as a value that is not positive.
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("fake Jira: cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits up to 500 * 2 ms, one second, for the server to run, so that a stop() soon after
    // construction finds it running.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeJira::~FakeJira() { stop(); }

// The order matters: waiting handlers are woken first, since the listening thread ends only after
// its workers do, and a held answer would otherwise block the join for good. A second call, such
// as the destructor's after an explicit stop(), finds nothing left to join. m_stopping is never
// reset, so a stopped fake stays stopped.
void FakeJira::stop()
{
    {
        // Changing the flag under the mutex keeps a waiter from testing it just before the change
        // and then missing the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped_cv.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Returns true when the server is stopping and false when the full time has passed. The mutex is
// released during the wait, so other requests go on.
bool FakeJira::wait_or_stopped(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return m_stopped_cv.wait_for(lock, duration, [this] { return m_stopping; });
}

std::string FakeJira::base_url() const { return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port); }

void FakeJira::route(std::string method, std::string const& raw_path_pattern, RouteHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.push_back(Route { std::move(method), std::regex(raw_path_pattern), std::move(handler) });
}

void FakeJira::set_fallback(FakeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

// Together with break_answer_after_handling and commit_after this fills one list; which fields of
// the Injection are set decides what answer() does with it.
void FakeJira::inject(std::string method, std::string const& raw_path_pattern, FakeResponse response, int times)
{
    std::lock_guard lock(m_mutex);
    Injection injection;
    injection.method = std::move(method);
    // An empty pattern leaves the optional unset, which matches any path; an empty regex would
    // match only an empty path.
    if (!raw_path_pattern.empty())
        injection.pattern = std::regex(raw_path_pattern);
    injection.response = std::move(response);
    injection.times = times;
    m_injections.push_back(std::move(injection));
}

void FakeJira::break_answer_after_handling(std::string method, std::string const& raw_path_pattern, Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    Injection injection;
    injection.method = std::move(method);
    if (!raw_path_pattern.empty())
        injection.pattern = std::regex(raw_path_pattern);
    // With no response set, answer() goes on to the route and applies this fault to what the route
    // returns.
    injection.fault_after = fault;
    injection.times = times;
    m_injections.push_back(std::move(injection));
}

void FakeJira::commit_after(std::string method, std::string const& raw_path_pattern, std::chrono::milliseconds delay, int times)
{
    std::lock_guard lock(m_mutex);
    Injection injection;
    injection.method = std::move(method);
    if (!raw_path_pattern.empty())
        injection.pattern = std::regex(raw_path_pattern);
    // Only the delay is set, so the route still runs and its answer goes out unbroken by this
    // injection.
    injection.handle_delay = delay;
    injection.times = times;
    m_injections.push_back(std::move(injection));
}

void FakeJira::release_held()
{
    {
        std::lock_guard lock(m_mutex);
        // The shared notification also wakes delays and stalls, but their condition looks only at
        // m_stopping, so they go back to waiting.
        ++m_release_generation;
    }
    m_stopped_cv.notify_all();
}

void FakeJira::require_authorization(std::string value)
{
    std::lock_guard lock(m_mutex);
    m_required_authorization = std::move(value);
}

// Returns a copy made under the lock, so the caller can read it while workers add to the log.
std::vector<FakeRequest> FakeJira::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::size_t FakeJira::request_count() const
{
    std::lock_guard lock(m_mutex);
    return m_log.size();
}

std::optional<FakeRequest> FakeJira::last_request() const
{
    std::lock_guard lock(m_mutex);
    if (m_log.empty())
        return std::nullopt;
    return m_log.back();
}

void FakeJira::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// Works in two phases: under the lock it picks the injection and copies out the handler, then it
// runs the handler unlocked. A matched injection with a ready response skips the authorization
// check; one with only a fault or a delay does not, and a 401 then uses it up without effect.
FakeResponse FakeJira::answer(FakeRequest const& request)
{
    std::optional<Fault> fault_after;
    std::chrono::milliseconds handle_delay { 0 };
    RouteHandler route_handler;
    FakeHandler fallback;
    std::smatch match;
    {
        std::lock_guard lock(m_mutex);
        // At most one injection applies to a request, the earliest added that matches, so a fault
        // and a delay registered separately hit different requests.
        for (auto it = m_injections.begin(); it != m_injections.end(); ++it) {
            if (!method_matches(it->method, request.method))
                continue;
            if (it->pattern && !std::regex_match(request.raw_path, *it->pattern))
                continue;
            // Copied first, because the erase below invalidates the iterator. Since the count is
            // lowered after the match, an injection with times 0 still applies once.
            auto injection = *it;
            if (--it->times <= 0)
                m_injections.erase(it);
            if (injection.response)
                return *injection.response;
            fault_after = injection.fault_after;
            handle_delay = injection.handle_delay;
            break;
        }
        // A request without the header yields nullopt, which never equals a string, so it gets 401
        // too.
        if (!m_required_authorization.empty() && request.header("Authorization") != m_required_authorization)
            return FakeResponse::text(401, "Client must be authenticated to access this resource.");
        for (auto const& route : m_routes) {
            // The match refers into request.raw_path, so the request must outlive the handler
            // call; the caller keeps it until after answer() returns.
            if (method_matches(route.method, request.method) && std::regex_match(request.raw_path, match, route.pattern)) {
                // A copy, since a route() call after the lock is released may move the vector's
                // elements.
                route_handler = route.handler;
                break;
            }
        }
        if (!route_handler)
            fallback = m_fallback;
    }
    // Handlers run without the lock, so they may call back into the fake (the log, injections).
    if (handle_delay.count() > 0 && wait_or_stopped(handle_delay))
        return FakeResponse::stall();
    FakeResponse response;
    if (route_handler)
        response = route_handler(request, match);
    else if (fallback)
        response = fallback(request);
    else
        response = FakeResponse::json(404, Json { { "errorMessages", Json::array({ "No route for " + request.method + " " + request.target }) } });
    // The handler has already run, so its changes stay. This fault replaces any the route set
    // itself.
    if (fault_after && *fault_after != Fault::None) {
        response.fault = *fault_after;
        if (*fault_after == Fault::CutBody) {
            // Announces the full body's length and then sends none of it: 42 bytes are declared as
            // 42 with 0 following. An empty body is declared as 1, so something is still missing.
            response.declared_length = std::max<std::size_t>(response.body.size(), 1);
            response.body.clear();
        }
    }
    return response;
}

std::string refused_base_url()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("refused_base_url: socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("refused_base_url: bind failed");
    }
    int port = ntohs(address.sin_port);
    ::close(fd); // bound, never listened on, closed: connecting is refused
    return "http://127.0.0.1:" + std::to_string(port);
}

RawReplyServer::RawReplyServer(std::string answer)
{
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listen_fd, 16) != 0 || ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawReplyServer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    // The thread gets its own copies of the descriptor and the answer and touches no members. It
    // serves one connection at a time.
    m_thread = std::thread([fd = m_listen_fd, answer = std::move(answer)] {
        for (;;) {
            int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return; // the listening socket was shut down
            // Read the request head, send the raw answer (if any), then hang up.
            std::string head;
            char buffer[1024];
            // Limits each receive to two seconds, so a silent client cannot block the only thread,
            // and with it the destructor's join, for good.
            timeval timeout { 2, 0 };
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            // Searches all that has arrived so far, because the blank line may be split across two
            // receives. A timeout or an early close ends the reading, and the answer is still
            // sent.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                head.append(buffer, std::size_t(count));
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
                // closed connection into an error in place of a SIGPIPE, which would end the
                // process by default.
                ssize_t count = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (count <= 0)
                    break;
                sent += std::size_t(count);
            }
            ::close(client);
        }
    });
}

// The shutdown makes the blocked accept4 fail, which ends the thread. The descriptor is closed
// only after the join, so its number cannot be reused while the thread may still accept on it.
RawReplyServer::~RawReplyServer()
{
    ::shutdown(m_listen_fd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen_fd);
}

std::string RawReplyServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

} // namespace kolvex::fake
