// The server over real sockets: the reads, the Origin check, the refusals before any handler,
// CORS per origin, the Host check, OPTIONS and HEAD, and the bind failure.

#include "cache/settings.hpp"
#include "commands/timer_commands.hpp"
#include "jira/config.hpp"
#include "server/policy.hpp"
#include "server/wire.hpp"
#include "server_fixture.hpp"
#include "support/jira_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace server = kolvex::server;
namespace commands = kolvex::commands;
using kolvex::testing::chrome_origin;
using kolvex::testing::firefox_origin;
using kolvex::testing::HttpCall;
using kolvex::testing::JiraSite;
using kolvex::testing::safari_origin;
using kolvex::testing::ServerFixture;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Each test begins with an open store and a server on default options. A test that needs other
// options calls start() again: the new server comes up on a port of its own, then replaces the
// first, and port(), get() and call() follow it.
class ServerRoutes : public ServerFixture {
protected:
    void SetUp() override
    {
        // start() hands t.app to the server, so the store is opened before it.
        ServerFixture::SetUp();
        start();
    }

    // Starts a timer with all four values left out, so it belongs to no issue. ASSERT_TRUE returns
    // only from this helper, so after a failed start the calling test still runs on to its own
    // checks.
    void start_ticketless_timer()
    {
        auto started = commands::start_timer(t.app, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    // Looks at the app's own state and not at /timer-state, so a test can tell whether a handler
    // took effect without relying on another route.
    bool timer_running() { return t.app.timer.get().has_value(); }
};

TEST_F(ServerRoutes, ReadsWithoutAndWithATimer)
{
    auto status = get("/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("Content-Type"), "application/json");
    EXPECT_EQ(status.body, R"({"running":false})");
    // Compared as exact text, so the key order is part of the answer, and an idle timer still
    // sends its three other keys, as null.
    EXPECT_EQ(get("/timer-state").body, R"({"isRunning":false,"issueId":null,"issueKey":null,"startedAt":null})");

    // A start five seconds before the test clock's present. The expected text below reads the
    // clock again, so it matches only while that clock stands still in between.
    auto started = commands::start_timer(t.app, std::nullopt, std::nullopt, t.clock.now() - 5000, std::string("note"));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(get("/status").body, R"({"running":true})");
    EXPECT_EQ(get("/timer-state").body,
        R"({"isRunning":true,"issueId":null,"issueKey":null,"startedAt":)" + std::to_string(t.clock.now() - 5000) + "}");

    // Set directly, to have an issue without going through a command. The id goes out as a JSON
    // string, "10007", the start as a number, and the comment is left out of the answer.
    t.app.timer.set(kolvex::timer::ActiveTimer { "P-7", "10007", 1'700'000'000'123, "comment" });
    EXPECT_EQ(get("/timer-state").body, R"({"isRunning":true,"issueId":"10007","issueKey":"P-7","startedAt":1700000000123})");
}

TEST_F(ServerRoutes, JiraHostAsStored)
{
    EXPECT_EQ(get("/jira-host").body, R"({"baseUrl":null})");
    kolvex::testing::connect_app(t.app, "https://acme.example");
    EXPECT_EQ(get("/jira-host").body, R"({"baseUrl":"https://acme.example"})");
    // A file written by hand keeps its trailing slash in the answer.
    std::ofstream(kolvex::jira::config_path())
        << kolvex::jira::compose_config_text("https://acme.example/", JiraSite::my_email, std::nullopt, std::nullopt);
    // No restart and no call into the app lies between the write and this read, so the answer has
    // to follow the file itself.
    EXPECT_EQ(get("/jira-host").body, R"({"baseUrl":"https://acme.example/"})");
}

TEST_F(ServerRoutes, StopTimerOriginTable)
{
    // Connecting a site gives the row "the Jira site" its point: that origin may read under CORS,
    // yet it is refused here, where an extension's origin is required.
    kolvex::testing::connect_app(t.app, "https://acme.example");
    struct Case {
        char const* name;
        Headers origin;
        int status;
    };
    for (auto const& [name, origin, status] : std::initializer_list<Case> {
             { "no Origin", {}, 403 },
             { "empty", { { "Origin", "" } }, 403 },
             { "other letter case", { { "Origin", "Chrome-Extension://abcdefghijklmnopabcdefghijklmnop" } }, 403 },
             { "single slash", { { "Origin", "chrome-extension:/abcdefghijklmnopabcdefghijklmnop" } }, 403 },
             { "https page", { { "Origin", "https://evil.example" } }, 403 },
             { "http page", { { "Origin", "http://localhost:3000" } }, 403 },
             { "opaque", { { "Origin", "null" } }, 403 },
             { "the Jira site", { { "Origin", "https://acme.example" } }, 403 },
             { "a page first, then an extension", { { "Origin", "https://evil.example" }, { "Origin", chrome_origin } }, 403 },
             { "chrome", { { "Origin", chrome_origin } }, 200 },
             { "firefox", { { "Origin", firefox_origin } }, 200 },
             { "safari", { { "Origin", safari_origin } }, 200 },
             { "any extension id", { { "Origin", "chrome-extension://x" } }, 200 },
         }) {
        // A refused row leaves its timer running and an accepted one stops it, so each row starts
        // its own and clears it at the end.
        start_ticketless_timer();
        // No Content-Type goes with this body, and the route accepts it all the same, so the
        // status depends on Origin alone.
        auto answer = call({ "POST", "/stop-timer", origin, "ignored" });
        EXPECT_EQ(answer.status, status) << name;
        EXPECT_EQ(answer.body, "") << name;
        EXPECT_FALSE(answer.header("Content-Type")) << name;
        // For a 403 the timer must still run, for a 200 it must be gone. A status check alone
        // would miss a refusal sent after the timer was stopped.
        EXPECT_EQ(timer_running(), status != 200) << name << ": the handler ran only when accepted";
        t.app.timer.set(std::nullopt);
    }
    // A POST without any body or length, as `curl -X POST` sends it.
    start_ticketless_timer();
    // The final false is send_length, which keeps "Content-Length: 0" out of the request.
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", chrome_origin } }, "", false }).status, 200);
    EXPECT_FALSE(timer_running());
}

TEST_F(ServerRoutes, AllowListNarrowsTheExtensions)
{
    server::ServerOptions options;
    options.extension_allow_list = std::vector<std::string> { chrome_origin };
    start(options);
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", chrome_origin } }, "" }).status, 200);
    // The list holds whole origins: another id under the same scheme is refused just as another
    // browser's scheme is.
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", "chrome-extension://someoneelse" } }, "" }).status, 403);
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", firefox_origin } }, "" }).status, 403);
    // The list narrows reading too: an extension that is not on it gets no
    // Access-Control-Allow-Origin.
    EXPECT_EQ(get("/status", { { "Origin", chrome_origin } }).header("Access-Control-Allow-Origin"), chrome_origin);
    EXPECT_FALSE(get("/status", { { "Origin", firefox_origin } }).header("Access-Control-Allow-Origin"));
}

TEST_F(ServerRoutes, AllowListFromTheStoreSetting)
{
    // Stored before start(), and with no list in the options, so the setting is what narrows the
    // extensions here.
    ASSERT_TRUE(kolvex::cache::set_setting(*t.app.db, server::extension_origins_setting, std::string(firefox_origin)).has_value());
    start();
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", firefox_origin } }, "" }).status, 200);
    EXPECT_EQ(call({ "POST", "/stop-timer", { { "Origin", chrome_origin } }, "" }).status, 403);
}

TEST_F(ServerRoutes, RefusalsBeforeAnyHandler)
{
    // One byte over. Blanks alone are not valid JSON either, so a 413 for this body shows that its
    // length is checked before it is parsed.
    std::string const too_large(server::max_body_bytes + 1, ' ');
    // Exactly the limit still goes through: a report padded with blanks to 2 MiB.
    std::string at_limit = R"({"tickets":[]})";
    // The JSON text is 14 bytes, so 2,097,152 - 14 = 2,097,138 blanks follow it. Whitespace after
    // a JSON value is legal, so the length alone is tested.
    at_limit.append(server::max_body_bytes - at_limit.size(), ' ');
    std::string const json_type = "application/json";
    struct Case {
        char const* name;
        HttpCall request;
        int status;
        std::string body; // the whole body, or its beginning when it ends in "..."
        std::optional<std::string> allow;
    };
    // The rows pin the order of the checks. Path and method come first (404, 405), and after them
    // the checks on the body (415, 413, 400, 422). The rows without Origin get those same answers
    // and not a 403, so Origin is judged only after the body has been decoded. The row with
    // exactly 2 MiB is the one that gets through.
    for (auto const& [name, request, status, body, allow] : std::initializer_list<Case> {
             { "unknown path", { "GET", "/nope", {}, "" }, 404, "", std::nullopt },
             { "unknown path, POST", { "POST", "/nope", { { "Origin", chrome_origin } }, "x" }, 404, "", std::nullopt },
             { "encoded unknown path", { "GET", "/status/", {}, "" }, 404, "", std::nullopt },
             { "GET on a POST route", { "GET", "/start-timer", {}, "" }, 405, "", "POST" },
             { "POST on a GET route", { "POST", "/status", {}, "" }, 405, "", "GET,HEAD" },
             { "DELETE on a GET route", { "DELETE", "/timer-state", {}, "" }, 405, "", "GET,HEAD" },
             { "PUT on a POST route", { "PUT", "/visible-tickets", { { "Content-Type", json_type } }, "{}" }, 405, "", "POST" },
             { "text/plain with an extension", { "POST", "/start-timer", { { "Content-Type", "text/plain" }, { "Origin", chrome_origin } }, R"({"issueKey":"P-1"})" },
                 415, "Expected request with `Content-Type: application/json`", std::nullopt },
             { "text/plain without Origin", { "POST", "/start-timer", { { "Content-Type", "text/plain" } }, R"({"issueKey":"P-1"})" }, 415,
                 "Expected request with `Content-Type: application/json`", std::nullopt },
             { "no type", { "POST", "/visible-tickets", { { "Origin", chrome_origin } }, R"({"tickets":[]})" }, 415,
                 "Expected request with `Content-Type: application/json`", std::nullopt },
             { "2 MiB + 1", { "POST", "/visible-tickets", { { "Content-Type", json_type }, { "Origin", chrome_origin } }, too_large }, 413,
                 "Failed to buffer the request body: length limit exceeded", std::nullopt },
             { "2 MiB + 1 to stop", { "POST", "/stop-timer", { { "Origin", chrome_origin } }, too_large }, 413,
                 "Failed to buffer the request body: length limit exceeded", std::nullopt },
             { "2 MiB exactly", { "POST", "/visible-tickets", { { "Content-Type", json_type }, { "Origin", chrome_origin } }, at_limit }, 200, "",
                 std::nullopt },
             { "bad JSON", { "POST", "/start-timer", { { "Content-Type", json_type }, { "Origin", chrome_origin } }, "{\"issueKey\":" }, 400,
                 "Failed to parse the request body as JSON: ...", std::nullopt },
             { "bad JSON without Origin", { "POST", "/visible-tickets", { { "Content-Type", json_type } }, "nope" }, 400,
                 "Failed to parse the request body as JSON: ...", std::nullopt },
             { "wrong shape", { "POST", "/start-timer", { { "Content-Type", json_type }, { "Origin", chrome_origin } }, R"({"key":"P-1"})" }, 422,
                 "Failed to deserialize the JSON body into the target type: missing field `issueKey`", std::nullopt },
             { "wrong shape without Origin", { "POST", "/active-ticket", { { "Content-Type", json_type } }, R"({"issueKey":"P-1"})" }, 422,
                 "Failed to deserialize the JSON body into the target type: missing field `issueSummary`", std::nullopt },
             { "query key twice", { "GET", "/auth/callback?code=a&code=b", {}, "" }, 400,
                 "Failed to deserialize query string: duplicate field `code`", std::nullopt },
             { "token body not UTF-8", { "POST", "/auth/token", { { "Origin", "http://127.0.0.1" } }, "code=\xFF" }, 400,
                 "Request body didn't contain valid UTF-8: ...", std::nullopt },
         }) {
        auto answer = call(request);
        EXPECT_EQ(answer.status, status) << name;
        // Three dots mark a text whose tail is left open: "Request body didn't contain valid
        // UTF-8: ..." is compared up to and including the blank after the colon.
        if (body.ends_with("...")) {
            EXPECT_TRUE(answer.body.starts_with(body.substr(0, body.size() - 3))) << name << ": " << answer.body;
        } else {
            EXPECT_EQ(answer.body, body) << name;
        }
        // An empty body must come without a Content-Type, for the 404s, the 405s and the 200
        // alike. Refusals with words are plain text, even on routes that take JSON.
        if (body.empty()) {
            EXPECT_FALSE(answer.header("Content-Type")) << name;
        } else {
            EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << name;
        }
        // Both sides are optionals, so this also demands that Allow is absent wherever the row
        // gives none, which is everywhere but on the 405s.
        EXPECT_EQ(answer.header("Allow"), allow) << name;
    }
    // Several rows post to /start-timer, and none of them may have left a timer behind.
    EXPECT_FALSE(timer_running());
}

TEST_F(ServerRoutes, CorsHeadersPerOrigin)
{
    kolvex::testing::connect_app(t.app, "https://Acme.example/");
    struct Case {
        char const* name;
        std::optional<std::string> origin;
        bool named; // Access-Control-Allow-Origin echoes the origin
    };
    // Expected for each row, with or without an accepted Origin: the headers differ by origin, so
    // a cache must not hand one origin's copy to another.
    std::string const vary = "origin, access-control-request-method, access-control-request-headers";
    for (auto const& [name, origin, named] : std::initializer_list<Case> {
             { "no Origin", std::nullopt, false },
             { "chrome", chrome_origin, true },
             { "firefox", firefox_origin, true },
             { "safari", safari_origin, true },
             { "the Jira site", "https://acme.example", true },
             { "the Jira site over http", "http://acme.example", false },
             { "a web page", "https://evil.example", false },
             { "a look-alike of the site", "https://acme.example.evil.example", false },
             { "opaque", "null", false },
         }) {
        Headers headers;
        // The first row sends no Origin line at all, which is not the same as an empty one.
        if (origin)
            headers.emplace_back("Origin", *origin);
        // /nope is here for its 404, which has to carry the same headers as a good answer.
        for (auto const& target : { "/status", "/timer-state", "/nope" }) {
            auto answer = get(target, headers);
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), named ? origin : std::nullopt) << name << " " << target;
            EXPECT_EQ(answer.header("Vary"), vary) << name << " " << target;
            // header() returns the first match, so a second copy of the header would slip past the
            // check above.
            EXPECT_EQ(answer.header_count("Access-Control-Allow-Origin"), named ? 1u : 0u) << name;
        }
        // Refusals carry them too.
        auto refused = call({ "POST", "/status", headers, "" });
        EXPECT_EQ(refused.status, 405);
        EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), named ? origin : std::nullopt) << name;

        // A preflight: answered for the origins that may read, refused (starting nothing) for others.
        auto preflight_headers = headers;
        preflight_headers.emplace_back("Access-Control-Request-Method", "POST");
        preflight_headers.emplace_back("Access-Control-Request-Headers", "content-type");
        auto preflight = call({ "OPTIONS", "/start-timer", preflight_headers, "" });
        // The Jira site passes here although StopTimerOriginTable refuses its POST: a preflight
        // follows the right to read, not the right to change. Without an Origin the answer is 403.
        EXPECT_EQ(preflight.status, named ? 200 : 403) << name;
        EXPECT_EQ(preflight.body, "") << name;
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), named ? origin : std::nullopt) << name;
        // /start-timer takes POST and refuses GET, yet both are named, so the expected list is
        // wider than the route.
        EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), named ? std::optional<std::string>("GET,POST") : std::nullopt) << name;
        EXPECT_EQ(preflight.header("Vary"), vary) << name;
    }
    EXPECT_FALSE(timer_running());
    // Nor may a read, a refusal or a preflight above have raised an event.
    EXPECT_EQ(t.sink.events().size(), 0u);
}

TEST_F(ServerRoutes, HostTable)
{
    auto const own = std::to_string(port());
    // Another valid port number: 40000 gives 40001, while 65535 gives 1, since 65536 is no port.
    auto const other = std::to_string(port() == 65535 ? 1 : port() + 1);
    struct Case {
        std::string host;
        int status;
    };
    for (auto const& [host, status] : std::initializer_list<Case> {
             { "127.0.0.1:" + own, 200 },
             { "localhost:" + own, 200 },
             { "LOCALHOST:" + own, 200 },
             { "", 421 }, // no Host header at all
             { "127.0.0.1", 421 },
             { "127.0.0.1:" + other, 421 },
             { "rebound.evil.example:" + own, 421 },
             { "rebound.evil.example", 421 },
         }) {
        auto answer = get("/timer-state", { { "Host", host } });
        EXPECT_EQ(answer.status, status) << host;
        EXPECT_EQ(answer.body.empty(), status != 200) << host;
        // A page on a rebound name can neither read nor change anything, whatever Origin it claims.
        start_ticketless_timer();
        // This Origin is accepted when the Host is right, so a 421 here can come only from the
        // Host.
        auto stop = call({ "POST", "/stop-timer", { { "Host", host }, { "Origin", chrome_origin } }, "" });
        EXPECT_EQ(stop.status, status) << host;
        EXPECT_EQ(timer_running(), status != 200) << host;
        t.app.timer.set(std::nullopt);
        // No Access-Control-Request-Method goes along, and with a good Host the request is still
        // answered with 200 and the CORS header.
        auto preflight = call({ "OPTIONS", "/stop-timer", { { "Host", host }, { "Origin", chrome_origin } }, "" });
        EXPECT_EQ(preflight.status, status) << host;
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin").has_value(), status == 200) << host;
    }
}

TEST_F(ServerRoutes, HeadAnswersLikeGetWithoutBody)
{
    for (char const* target : { "/status", "/timer-state", "/jira-host" }) {
        // No timer runs and nothing changes between the two calls, so GET and HEAD describe the
        // same content.
        auto full = get(target);
        auto head = call({ "HEAD", target, {}, "" });
        EXPECT_EQ(head.status, 200) << target;
        // parse() takes everything after the blank line as the body, so bytes wrongly sent after
        // the head would show here.
        EXPECT_EQ(head.body, "") << target;
        EXPECT_EQ(head.header("Content-Type"), full.header("Content-Type")) << target;
        // HEAD must announce the length GET announces, such as 17 for {"running":false}, and not
        // the 0 bytes it sends.
        EXPECT_EQ(head.header("Content-Length"), full.header("Content-Length")) << target;
    }
    // A POST route has no HEAD either, and the method is refused before the missing Origin
    // matters.
    EXPECT_EQ(call({ "HEAD", "/stop-timer", {}, "" }).status, 405);
}

TEST_F(ServerRoutes, PortTakenEndsOnlyTheServerTask)
{
    // Another program's listener.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and the kernel picks a free port; getsockname() below reads back
    // which one. A fixed number could already be in use on the machine.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    // sockaddr_in keeps the port in network byte order, while the options take a plain number.
    auto const taken = ntohs(address.sin_port);

    server::ServerOptions options;
    options.port = taken;
    // Called directly and not through start(), which sets the port to 0 and asserts success.
    auto refused = server::start_server(t.app, options);
    ASSERT_TRUE(refused.is_error());
    // 98 is EADDRINUSE on Linux, so this exact text holds for that platform.
    EXPECT_EQ(refused.error(), "failed to bind port " + std::to_string(taken) + ": Address already in use (os error 98)");
    ::close(holder);

    // A second server never shares a port with a running one.
    options.port = port();
    auto second = server::start_server(t.app, options);
    ASSERT_TRUE(second.is_error());
    // Only the beginning is compared here, which leaves the wording of the reason open.
    EXPECT_TRUE(second.error().starts_with("failed to bind port " + std::to_string(port()) + ": ")) << second.error();
    // The first one goes on serving, and the relay's address still names it.
    EXPECT_EQ(get("/status").status, 200);
    // The first attempt asked for a different port, so a failed start that had still recorded its
    // port would show here.
    EXPECT_EQ(t.app.sign_in_relay.get().port, port());
}

} // namespace
