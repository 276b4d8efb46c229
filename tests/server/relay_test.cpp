// The sign-in relay over real sockets: the route table armed and unarmed, the extension's pending
// route, diagnostics without secrets, and the relay page in Debian's Chromium.

#include "host/dispatcher.hpp"
#include "commands/sign_in_relay.hpp"
#include "server/relay.hpp"
#include "server_fixture.hpp"
#include "state/events.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace server = kolvex::server;
namespace commands = kolvex::commands;
namespace events = kolvex::events;
using kolvex::Json;
using kolvex::testing::chrome_origin;
using kolvex::testing::HttpAnswer;
using kolvex::testing::HttpCall;
using kolvex::testing::ServerFixture;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs each test against a started server. The relay is armed through the same command the pages
// use, and its effects are read back from the slot, the event sink and the fake window.
class ServerRelay : public ServerFixture {
protected:
    // The server is started here, so tests may use port() in their addresses from the first line
    // on.
    void SetUp() override
    {
        ServerFixture::SetUp();
        start();
    }

    // What the pages do: open the provider's address, whose redirect is the relay, through open_url.
    void arm()
    {
        // The redirect has to name this server's own port, since an address with another port does
        // not arm the relay.
        auto url = "https://id.example/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port())
            + "%2Fauth%2Fcallback";
        auto opened = dispatcher.call("open_url", Json { { "url", url } });
        // A fatal failure in a helper leaves only the helper. The calling test goes on, so its
        // later checks may fail as well.
        ASSERT_TRUE(opened.has_value()) << opened.error();
        ASSERT_TRUE(commands::sign_in_relay_armed(t.app));
    }

    std::string relay_origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

    // The origin has three meanings: not given sends the relay page's own, an empty string sends
    // no Origin header, and anything else is sent as it is.
    HttpAnswer post_token(std::string body, std::optional<std::string> origin = std::nullopt)
    {
        Headers headers { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin.value_or(relay_origin()) } };
        // This removes the last header, so Origin must stay at the end of the list above.
        if (origin && origin->empty())
            headers.pop_back();
        return call({ "POST", "/auth/token", headers, std::move(body) });
    }

    // Gives the payloads in the order the sink holds them, repeats included, so a test can compare
    // the count as well as the content.
    std::vector<Json> relayed()
    {
        std::vector<Json> payloads;
        for (auto const& event : t.sink.named(events::oauth_callback))
            payloads.push_back(event.payload);
        return payloads;
    }

    // Keeps using the fixture's app. The base class is built before this member and destroyed
    // after it.
    kolvex::host::Dispatcher dispatcher { t.app };
    // Not owned: it points at a window of the fake shell. It stays null in tests that add no
    // window.
    kolvex::testing::FakeWindow* main_window { nullptr };
};

// Both calls are required, in either order: a window that is shown without focus does not count as
// raised.
bool raised(kolvex::testing::FakeWindow const& window)
{
    auto calls = window.calls();
    return std::find(calls.begin(), calls.end(), "show") != calls.end()
        && std::find(calls.begin(), calls.end(), "set_focus") != calls.end();
}

// Each row makes one request and then checks everything it may change: the answer, the slot, the
// events, the window and whether the relay is still armed.
TEST_F(ServerRelay, RouteTableArmedAndUnarmed)
{
    main_window = &t.shell.add_window("main");
    // A row lists the full outcome, so "nothing stored" and "no events" are checked as firmly as a
    // result is.
    struct Case {
        char const* name;
        bool armed;
        HttpCall request; // the token route's Origin is the relay page's unless given
        int status;
        std::string answer; // JSON answers whole; for pages, a text the page must hold
        std::optional<Json> stored;
        std::vector<Json> events; // every "oauth-callback", repeats included
        bool stays_armed;
    };
    Json const code { { "code", "abc" } };
    Json const tokens { { "access_token", "a" }, { "refresh_token", "b" }, { "type", "recovery" } };
    // A result is sent 21 times in all and a missing credential 10 times, while a provider's error
    // is sent once. The parentheses matter: they select the constructor that takes a count and a
    // value.
    std::vector<Json> const code_events(21, code);
    std::vector<Json> const no_credentials(10, Json { { "error", "no_credentials" } });
    auto const relay = "http://127.0.0.1:" + std::to_string(port());
    Headers const from_page { { "Origin", relay } };
    // The rows follow a few rules. An error wins over a code. A result is a code, or both tokens
    // together; a missing type is stored as an empty string. Only a result fills the slot and
    // disarms the relay, so a failed attempt can be followed by another. A request from a foreign
    // origin gets 403 and changes nothing. Unarmed requests never store or send anything.
    std::vector<Case> const cases {
        { "code", true, { "GET", "/auth/callback?code=abc", {}, "" }, 200, "Signed in \xE2\x80\x94 Kolvex", code, code_events, false },
        { "empty code", true, { "GET", "/auth/callback?code=&state=1", {}, "" }, 200, "\xE2\x9C\x93 Signed in", Json { { "code", "" } },
            std::vector<Json>(21, Json { { "code", "" } }), false },
        { "error wins over code", true, { "GET", "/auth/callback?code=abc&error=access_denied&error_description=User+said+no", {}, "" }, 200,
            "<p>access_denied: User said no</p>", std::nullopt, { Json { { "error", "access_denied" } } }, true },
        { "error with markup", true, { "GET", "/auth/callback?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E&error_description=a%22b", {}, "" }, 200,
            "<p>&lt;script&gt;alert(1)&lt;/script&gt;: a&quot;b</p>", std::nullopt, { Json { { "error", "<script>alert(1)</script>" } } }, true },
        { "neither: the relay page", true, { "GET", "/auth/callback", {}, "" }, 200, "Completing sign-in\xE2\x80\xA6", std::nullopt, {}, true },
        { "token route, code", true, { "POST", "/auth/token", from_page, "code=abc" }, 200, R"({"ok":true})", code, code_events, false },
        { "token route, tokens with type", true, { "POST", "/auth/token", from_page, "access_token=a&refresh_token=b&type=recovery&expires_in=3600" },
            200, R"({"ok":true})", tokens, std::vector<Json>(21, tokens), false },
        { "token route, tokens without type", true, { "POST", "/auth/token", from_page, "refresh_token=b&access_token=a" }, 200, R"({"ok":true})",
            Json { { "access_token", "a" }, { "refresh_token", "b" }, { "type", "" } },
            std::vector<Json>(21, Json { { "access_token", "a" }, { "refresh_token", "b" }, { "type", "" } }), false },
        { "token route, one token only", true, { "POST", "/auth/token", from_page, "access_token=a" }, 200,
            R"({"error":"no credentials","ok":false})", std::nullopt, no_credentials, true },
        { "token route, a key twice", true, { "POST", "/auth/token", from_page, "code=a&code=b" }, 200, R"({"error":"no credentials","ok":false})",
            std::nullopt, no_credentials, true },
        { "token route, provider error", true, { "POST", "/auth/token", from_page, "error=access_denied&error_description=x" }, 200,
            R"({"error":"access_denied","ok":false})", std::nullopt, { Json { { "error", "access_denied" } } }, true },
        { "token route from an extension", true, { "POST", "/auth/token", { { "Origin", chrome_origin } }, "code=abc" }, 403, "", std::nullopt,
            {}, true },
        { "token route from a web page", true, { "POST", "/auth/token", { { "Origin", "https://evil.example" } }, "code=abc" }, 403, "",
            std::nullopt, {}, true },
        { "token route without Origin", true, { "POST", "/auth/token", {}, "code=abc" }, 403, "", std::nullopt, {}, true },
        { "unarmed code", false, { "GET", "/auth/callback?code=abc", {}, "" }, 200, "<p>No sign-in in progress</p>", std::nullopt, {}, false },
        { "unarmed error", false, { "GET", "/auth/callback?error=access_denied", {}, "" }, 200, "<p>No sign-in in progress</p>", std::nullopt,
            {}, false },
        { "unarmed, neither", false, { "GET", "/auth/callback", {}, "" }, 200, "<p>No sign-in in progress</p>", std::nullopt, {}, false },
        { "unarmed token route", false, { "POST", "/auth/token", from_page, "access_token=a&refresh_token=b" }, 200,
            R"({"error":"no sign-in in progress","ok":false})", std::nullopt, {}, false },
        { "unarmed token route, nothing usable", false, { "POST", "/auth/token", from_page, "x=1" }, 200,
            R"({"error":"no sign-in in progress","ok":false})", std::nullopt, {}, false },
    };
    for (auto const& c : cases) {
        // Rows must not inherit state: a row with a code leaves it in the slot, and a row with an
        // error leaves the relay armed.
        t.app.pending_sign_in.set(std::nullopt);
        commands::disarm_sign_in_relay(t.app);
        if (c.armed)
            arm();
        // Cleared after arming, so that only events caused by the request are compared.
        t.sink.clear();
        // The fake window keeps the calls of earlier rows, so only growth beyond this count
        // belongs to the current one.
        auto const window_calls = main_window->calls().size();

        auto answer = call(c.request);
        // The repeated events can still be under way when the answer arrives. Without the wait, a
        // count of 21 could be read too early.
        ASSERT_TRUE(t.wait_idle()) << c.name;
        EXPECT_EQ(answer.status, c.status) << c.name;
        // A refusal has no body, and the checks on type and caching below do not apply to it.
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "") << c.name;
        } else if (answer.header("Content-Type") == "application/json") {
            EXPECT_EQ(answer.body, c.answer) << c.name;
            EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.name;
        } else {
            EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8") << c.name;
            // Pages are searched for a text rather than compared whole. In the row with markup,
            // the expected text is the escaped form, so a raw script tag would not match.
            EXPECT_NE(answer.body.find(c.answer), std::string::npos) << c.name << ": " << answer.body;
            EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.name;
            // The address of this page can hold the code. With this header the browser does not
            // pass that address on in later requests.
            EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer") << c.name;
            EXPECT_EQ(answer.header("X-Frame-Options"), "DENY") << c.name;
            // A missing header becomes an empty text, which then fails the checks below instead of
            // being read through an empty optional.
            auto csp = answer.header("Content-Security-Policy").value_or("");
            EXPECT_TRUE(csp.starts_with("default-src 'none'; script-src ")) << c.name << ": " << csp;
            // Browsers do not derive frame-ancestors from default-src, so the policy has to name
            // it.
            EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << c.name;
        }
        EXPECT_EQ(t.app.pending_sign_in.get(), c.stored) << c.name;
        EXPECT_EQ(relayed(), c.events) << c.name;
        EXPECT_EQ(commands::sign_in_relay_armed(t.app), c.stays_armed) << c.name;
        bool const handed_over = c.stored.has_value();
        // Checked in both directions: the window must get calls when a result was stored, and none
        // when it was not.
        EXPECT_EQ(main_window->calls().size() > window_calls, handed_over) << c.name << ": the window comes forward only for a result";
        if (handed_over) {
            EXPECT_TRUE(raised(*main_window)) << c.name;
        }
    }
}

// Covers the ways an armed relay ends: a result, the time limit, and an address that could not be
// opened.
TEST_F(ServerRelay, OneResultPerSignInAndNoneAfterTenMinutes)
{
    arm();
    EXPECT_EQ(post_token("code=first").body, R"({"ok":true})");
    // The first result disarmed the relay, so the second is refused and the slot keeps "first".
    EXPECT_EQ(post_token("code=second").body, R"({"error":"no sign-in in progress","ok":false})");
    EXPECT_EQ(t.app.pending_sign_in.get(), (Json { { "code", "first" } }));

    arm();
    // The limit is tested on both sides. One millisecond before it the relay is still armed; the
    // next millisecond ends it, so the limit itself is already too late.
    t.clock.advance(commands::sign_in_relay_armed_ms - 1);
    EXPECT_TRUE(commands::sign_in_relay_armed(t.app));
    t.clock.advance(1);
    EXPECT_NE(get("/auth/callback?code=late").body.find("No sign-in in progress"), std::string::npos);
    // The slot still holds the code of the earlier sign-in, as the late one was not stored over
    // it.
    EXPECT_EQ(t.app.pending_sign_in.get(), (Json { { "code", "first" } }));

    // An address without the relay as its redirect arms nothing; a failed open disarms again.
    ASSERT_TRUE(dispatcher.call("open_url", Json { { "url", "https://id.example/?redirect_to=https%3A%2F%2Fexample.com" } }).has_value());
    EXPECT_FALSE(commands::sign_in_relay_armed(t.app));
    // From here the shell fails to open addresses. The address below would arm the relay, so what
    // is tested is that the failure leaves it unarmed.
    t.shell.open_failure = "no browser";
    auto url = "https://id.example/?redirect_to=http://127.0.0.1:" + std::to_string(port()) + "/auth/callback";
    EXPECT_TRUE(dispatcher.call("open_url", Json { { "url", url } }).is_error());
    EXPECT_FALSE(commands::sign_in_relay_armed(t.app));
    ASSERT_TRUE(t.wait_idle());
}

// The slot can hold a code or tokens, and this route gives out only codes, each of them once.
TEST_F(ServerRelay, PendingRouteHandsOutCodesOnlyToTheExtension)
{
    // Without an origin the header is left out altogether, which is not the same as sending it
    // empty.
    auto pending = [&](std::optional<std::string> origin) {
        Headers headers;
        if (origin)
            headers.emplace_back("Origin", *origin);
        return get("/auth/pending", headers);
    };
    Json const tokens { { "access_token", "a" }, { "refresh_token", "b" }, { "type", "" } };
    t.app.pending_sign_in.set(tokens);
    // The answer is the same as for an empty slot, so the extension does not learn that tokens are
    // waiting.
    EXPECT_EQ(pending(chrome_origin).body, R"({"ok":false})");
    EXPECT_EQ(pending(std::nullopt).status, 403);
    EXPECT_EQ(pending("https://evil.example").status, 403);
    EXPECT_EQ(t.app.pending_sign_in.get(), tokens) << "tokens stay for the pages";

    t.app.pending_sign_in.set(Json { { "code", "abc" } });
    // A refused request must not use up the code; the next line checks that it is still there.
    EXPECT_EQ(pending(std::nullopt).status, 403);
    EXPECT_EQ(t.app.pending_sign_in.get(), (Json { { "code", "abc" } }));
    // Handing the code out empties the slot, so the same request right after it finds nothing.
    EXPECT_EQ(pending(chrome_origin).body, R"({"ok":true,"payload":{"code":"abc"}})");
    EXPECT_EQ(pending(chrome_origin).body, R"({"ok":false})");
    EXPECT_FALSE(t.app.pending_sign_in.get());
}

// Raising the window is the only step that may fail here. It leaves a warning, and the result goes
// its usual way.
TEST_F(ServerRelay, WithoutAMainWindowTheResultIsStillStoredAndSent)
{
    // This shell has no windows.
    arm();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get("/auth/callback?code=abc").status, 200);
    // The wait comes before the captured text is taken, so lines written by work that outlasts the
    // answer are included.
    ASSERT_TRUE(t.wait_idle());
    auto const lines = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("[sso][native] /auth/callback WARNING: main window not found"), std::string::npos) << lines;
    EXPECT_EQ(t.app.pending_sign_in.get(), (Json { { "code", "abc" } }));
    // The same count as with a window: one result, sent 21 times.
    EXPECT_EQ(relayed().size(), 21u);
}

// Sends credentials down each path of the relay: unarmed, accepted, incomplete, repeated and
// handed to the extension. Then it searches everything written to stderr.
TEST_F(ServerRelay, SecretsNeverReachTheDiagnostics)
{
    // All values share this odd spelling and differ only in their endings, so a single search
    // finds any of them.
    std::string const secret = "SeCrEt";
    ::testing::internal::CaptureStderr();
    get("/auth/callback?code=" + secret + "-code-1");
    // The callback above ran unarmed on purpose. Each accepted result disarms the relay, hence the
    // repeated arming.
    arm();
    get("/auth/callback?code=" + secret + "-code-2");
    arm();
    post_token("access_token=" + secret + "-access&refresh_token=" + secret + "-refresh&type=signup");
    arm();
    // One arming serves three posts: the lone token and the doubled code are no results and leave
    // the relay armed, and the last code is accepted.
    post_token("access_token=" + secret + "-only");
    post_token("code=" + secret + "-code-3&code=" + secret + "-code-4");
    post_token("code=" + secret + "-code-5");
    // Put straight into the slot, so the pending route has a code to hand out whatever the posts
    // above left there.
    t.app.pending_sign_in.set(Json { { "code", secret + "-code-6" } });
    get("/auth/pending", { { "Origin", chrome_origin } });
    ASSERT_TRUE(t.wait_idle());
    auto const lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
    // The lines are there, with the secrets' presence and length only.
    EXPECT_NE(lines.find("[sso][native] GET /auth/callback hit; code=present(len=13) error=none"), std::string::npos) << lines;
    // The lengths belong to the values sent above: "SeCrEt-access" has 13 characters and
    // "SeCrEt-refresh" has 14.
    EXPECT_NE(lines.find("/auth/token parsed: access_token=present(len=13) refresh_token=present(len=14) code=absent error=none"),
        std::string::npos)
        << lines;
    // Shows that the late repeats were captured too, so the search for the secret covered their
    // lines.
    EXPECT_NE(lines.find("re-emit oauth-callback (token) #19: ok"), std::string::npos) << lines;
}

// The relay page in a real browser: the fragment the provider leaves is forwarded and lands in
// the slot; an error in it is shown as text.
TEST_F(ServerRelay, RelayPageInChromium)
{
    std::filesystem::path const source = KOLVEX_SOURCE_DIR;
    auto const script = source / "ui" / "tools" / "relay-page-check.mjs";
    // Fatal rather than skipped, so a setup without the packages cannot pass unnoticed.
    ASSERT_TRUE(std::filesystem::exists(source / "ui" / "node_modules" / "playwright-core"))
        << "the interface's packages are missing: run `npm ci` in ui/ (make test does)";
    arm();
    auto const base = "http://127.0.0.1:" + std::to_string(port());
    // Errors first: they leave the sign-in pending; the tokens end it.
    std::vector<std::string> const urls {
        base + "/auth/callback#error=%3Cb%3Ex%3C%2Fb%3E&error_description=nope",
        base + "/auth/callback?error=%3Cb%3Ey%3C%2Fb%3E&error_description=%3Ci%3Ez%3C%2Fi%3E",
        base + "/auth/callback#access_token=tok-A&expires_in=3600&refresh_token=tok-R&token_type=bearer&type=signup",
    };
    // The Node.js the interface's tools use, whatever `node` comes first on PATH.
    std::string command = "'" KOLVEX_NODE "' '" + script.string() + "'";
    // The single quotes are needed because the addresses contain "&" and "#", which the shell
    // would otherwise act on.
    for (auto const& url : urls)
        command += " '" + url + "'";
    // The script's error output joins the text shown when a check fails. On success it has to be
    // silent, since each line is parsed as JSON below.
    command += " 2>&1";
    std::string output;
    {
        auto* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // Closing the pipe waits for the script and returns its status; zero means it ended
        // normally and reported success.
        ASSERT_EQ(::pclose(pipe), 0) << output;
    }
    // The script prints one JSON value per line, one for each address and in the order given. A
    // line that is not JSON throws and fails the test.
    std::vector<Json> pages;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        pages.push_back(Json::parse(line));
    // Fatal, because the entries 0 to 2 are read below.
    ASSERT_EQ(pages.size(), 3u) << output;

    // The error as the provider wrote it, markup shown as text, by the relay page and by the
    // failure page.
    EXPECT_EQ(pages[0]["title"], "Signing in \xE2\x80\x94 Kolvex");
    // The relay page shows only the error itself; the description "nope" does not appear. The
    // failure page further down shows both, joined by a colon.
    EXPECT_EQ(pages[0]["text"], "Sign-in error: <b>x</b>");
    // The list has no "b", so the markup in the error became text and not an element.
    EXPECT_EQ(pages[0]["elements"], (Json { "p" }));
    EXPECT_EQ(pages[1]["title"], "Sign-in failed \xE2\x80\x94 Kolvex");
    EXPECT_EQ(pages[1]["text"], "Sign-in failed\n\n<b>y</b>: <i>z</i>");
    EXPECT_EQ(pages[1]["elements"], (Json { "h1", "p" }));

    // The tokens of the fragment reach the slot.
    EXPECT_EQ(pages[2]["title"], "Signing in \xE2\x80\x94 Kolvex");
    // The title is still that of the relay page, so the text was changed in place, without loading
    // another page.
    EXPECT_EQ(pages[2]["text"], "\xE2\x9C\x93 Signed in\n\nYou can close this tab and return to Kolvex.");
    for (auto const& page : pages)
        EXPECT_EQ(page["problems"], Json::array()) << page.dump() << ": no CSP refusal, no script error";
    ASSERT_TRUE(t.wait_idle());
    // Only the three known fields are kept; expires_in and token_type from the fragment are
    // dropped.
    EXPECT_EQ(t.app.pending_sign_in.get(), (Json { { "access_token", "tok-A" }, { "refresh_token", "tok-R" }, { "type", "signup" } }));
    // The first event comes from the first address. A fragment is not sent to the server by the
    // browser, so this error can only have arrived through the page's script, and it arrives
    // decoded but not escaped.
    EXPECT_EQ(relayed().front(), (Json { { "error", "<b>x</b>" } }));
}

} // namespace
