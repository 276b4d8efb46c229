/*
 * Runs the server under test inside the test process and talks to it as an outside client would,
 * over a loopback TCP connection. get() and post_json() build an HttpCall, call() adds the port of
 * the running server, and send_http() writes the text, reads until the connection ends and hands
 * the bytes to parse(). start() has to succeed before any of these, because port() dereferences
 * m_server.
 */
#include "server_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace kolvex::testing {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Without a complete head the answer stays at status 0 with no headers, so a test that expects a
// status fails on it.
HttpAnswer parse(std::string const& raw)
{
    HttpAnswer answer;
    auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return answer;
    auto head = raw.substr(0, head_end);
    answer.body = raw.substr(head_end + 4);
    auto line_end = head.find("\r\n");
    auto status_line = head.substr(0, line_end);
    // In "HTTP/1.1 405 ..." the first blank is at index 8, so the characters at 9 to 11 give 405.
    answer.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    // A head without header lines has no CRLF left, since the closing pair was cut off; the loop
    // is then skipped.
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        auto line = head.substr(at, end - at);
        auto colon = line.find(':');
        auto value = line.substr(colon + 1);
        // For an empty or blank value find_first_not_of() gives npos, and erase() then clears it
        // whole.
        value.erase(0, value.find_first_not_of(' '));
        answer.headers.emplace_back(lower(line.substr(0, colon)), value);
        at = end + 2;
    }
    return answer;
}

}

std::optional<std::string> HttpAnswer::header(std::string_view name) const
{
    auto wanted = lower(std::string(name));
    for (auto const& [key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return std::nullopt;
}

std::size_t HttpAnswer::header_count(std::string_view name) const
{
    auto wanted = lower(std::string(name));
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](auto const& h) { return h.first == wanted; }));
}

HttpAnswer send_http(std::uint16_t port, HttpCall const& call)
{
    std::string request = call.method + " " + call.target + " HTTP/1.1\r\n";
    bool host_given = false;
    for (auto const& [name, value] : call.headers) {
        if (lower(name) == "host") {
            // Set before the empty test, so an empty Host also suppresses the default one.
            host_given = true;
            if (value.empty())
                continue;
        }
        request += name + ": " + value + "\r\n";
    }
    if (!host_given)
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (call.send_length && (call.method == "POST" || call.method == "PUT" || call.method == "PATCH" || call.method == "DELETE"))
        request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    // The read loop below takes the closing of the connection as the end of the answer, so the
    // server is asked to close.
    request += "Connection: close\r\n\r\n";
    request += call.body;

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect to port " << port;
        return {};
    }
    // A silent server ends the read after 15 seconds instead of hanging the test.
    timeval timeout { 15, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by
        // default end the whole test program.
        auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may answer and close before reading a refused body whole
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse(raw);
}

// Static because it runs in the initializer of t, while the fixture is still being built.
TestApp::Options ServerFixture::app_options()
{
    TestApp::Options options;
    options.timings.relay_repeat = std::chrono::milliseconds(5);
    options.timings.relay_error_repeat = std::chrono::milliseconds(3);
    return options;
}

void ServerFixture::SetUp()
{
    t.open_store();
}

void ServerFixture::TearDown()
{
    // The server goes first, so no new request can give the app work while wait_idle() waits.
    m_server.reset();
    t.wait_idle();
}

void ServerFixture::start(server::ServerOptions options)
{
    options.port = 0;
    auto started = server::start_server(t.app, std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    // A server from an earlier start() is destroyed only here, once the new one is up.
    m_server = started.release_value();
}

HttpAnswer ServerFixture::get(std::string target, std::vector<std::pair<std::string, std::string>> headers)
{
    return call({ "GET", std::move(target), std::move(headers), {} });
}

HttpAnswer ServerFixture::post_json(std::string target, std::string body, std::string origin)
{
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", "application/json" } };
    if (!origin.empty())
        headers.emplace_back("Origin", origin);
    return call({ "POST", std::move(target), std::move(headers), std::move(body) });
}

} // namespace kolvex::testing
