// The shell's windows, pages and bridge, in-process on a private Xvfb display, with the fixture
// pages: what a page sees of our scheme, its calls and their answers, events and channel
// messages, and what happens to pages off our origin.

#include "desktop_session.hpp"
#include "main_loop.hpp"
#include "page_calls.hpp"

#include "platform/addons.hpp"
#include "platform/desktop_port.hpp"
#include "platform/shell.hpp"
#include "platform/theme.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kolvex::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::call_js;
using test::invoke;
using test::js_value;
using test::Plain;
using test::pump_for;
using test::pump_until;

// The fixed answer handle gives to "get_timer_state". One test compares its dump() with the page's
// JSON.stringify output, so the order of the keys here counts as well as their values.
Json const timer_state = Json::parse(R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})");

// Each test gets its own shell with both pages loaded, and so starts with empty event lists in the
// pages. Commands from the pages end up in handle, which plays the application. m_calls and
// m_opened are used under m_mutex; m_workers is not guarded by it.
class ShellDesktopTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, but GoogleTest still calls TearDown,
    // which therefore has to cope with a null m_shell and no workers.
    void SetUp() override
    {
        ASSERT_NE(test::DesktopSession::get(), nullptr);
        ShellOptions options;
        options.assets = fixture_assets();
        // This callback and the next capture the fixture itself, so the shell must be gone before
        // the fixture's members are. TearDown sees to that.
        options.on_command = [this](Invocation invocation) { return handle(std::move(invocation)); };
        options.open_external = [this](std::string const& url) {
            std::lock_guard lock(m_mutex);
            m_opened.push_back(url);
        };
        auto shell = Shell::create(std::move(options));
        ASSERT_TRUE(shell.has_value()) << shell.error();
        m_shell = std::move(shell.value());
        // Set only now because builtin_addons needs a reference to the finished shell. handle has
        // no branch for "plugin:" names, so the answers to those come from outside it.
        m_shell->set_addon_handler(builtin_addons(*m_shell, AppIdentity {}));
        m_main = m_shell->web_view(main_window_label);
        m_popover = m_shell->web_view(popover_window_label);
        // The tests rely on what the pages do while loading, such as the startup call that the
        // first test looks up in m_calls, so both pages must be ready before a test body starts.
        ASSERT_TRUE(wait_ready(m_main));
        ASSERT_TRUE(wait_ready(m_popover));
    }

    void TearDown() override
    {
        // Workers hold copies of responders and channel senders, so they finish before the shell
        // goes. Leaving one unjoined would also end the process, since destroying a joinable
        // std::thread calls std::terminate.
        for (auto& worker : m_workers)
            worker.join();
        // Reset by hand rather than left to the destructor: m_shell is declared first and so would
        // be destroyed last, after the mutex and vectors that its callbacks use. The loop then
        // turns for a moment to run work still queued.
        m_shell.reset();
        pump_for(50ms);
    }

    bool wait_ready(WebKitWebView* view) { return test::wait_page_ready(view); }

    // Plays the application's command handler. Each command name picks one way of answering: at
    // once, with an error, later from a thread, never, or with channel messages first. The result
    // says whether the command is known, not whether it succeeded.
    bool handle(Invocation invocation)
    {
        {
            // Recorded before the name is looked at, so unknown commands are counted too. The lock
            // ends with this block and is not held while a command is answered.
            std::lock_guard lock(m_mutex);
            m_calls.emplace_back(invocation.cmd, invocation.window_label);
        }
        auto const& cmd = invocation.cmd;
        if (cmd == "get_timer_state") {
            invocation.responder.answer(timer_state);
        } else if (cmd == "echo") {
            invocation.responder.answer(invocation.args);
        } else if (cmd == "fail") {
            invocation.responder.answer(make_error(std::string("boom: \"quoted\" reason")));
        } else if (cmd == "later") {
            // The responder and arguments are copied into the thread because invocation is gone
            // once handle returns. The sleep makes it likely that the answer comes after that
            // return, from a thread other than the main one.
            m_workers.emplace_back([responder = invocation.responder, args = invocation.args] {
                std::this_thread::sleep_for(20ms);
                responder.answer(args);
            });
        } else if (cmd == "repeated") {
            // Where the page's text repeated a key among the arguments.
            Json places = Json::array();
            // With nothing repeated the answer is an empty array. For {"n":1,"n":2} it is ["/n"],
            // a JSON pointer to the place.
            if (invocation.repeated_in_args)
                for (auto const& place : *invocation.repeated_in_args)
                    places.push_back(place);
            invocation.responder.answer(places);
        } else if (cmd == "drop") {
            // Handled, but the answer is never given: the responder goes away unanswered.
        } else if (cmd == "progress") {
            // The page names its channel as text such as "__CHANNEL__:7"; what follows the colon
            // is the number, here 7. A caller must pass it in this form, because stoull throws
            // when it finds no digits to read.
            auto channel = invocation.args.value("onEvent", std::string());
            auto id = std::stoull(channel.substr(channel.find(':') + 1));
            // Sends twenty messages and only then answers with null. "done" is true in the last
            // one alone, where synced is 20.
            m_workers.emplace_back([responder = invocation.responder, send = invocation.channel(id)] {
                for (int synced = 1; synced <= 20; ++synced)
                    send(Json { { "synced", synced }, { "done", synced == 20 } });
                responder.answer(Json());
            });
        } else {
            // The responder is left untouched here. Returning false is what gives the page
            // "Command nope not found" for an unknown name.
            return false;
        }
        return true;
    }

    // Counts the calls of one command from both windows together, including those the pages made
    // while loading. Tests that care about a single call compare with an earlier count or use a
    // command the pages do not call on load.
    std::size_t calls_of(std::string const& cmd)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](auto const& c) { return c.first == cmd; }));
    }

    std::unique_ptr<Shell> m_shell;
    // Both views are fetched from the shell and are not freed by the fixture. They must not be
    // used after m_shell has been reset.
    WebKitWebView* m_main = nullptr;
    WebKitWebView* m_popover = nullptr;
    std::mutex m_mutex;
    // The command name and the label of the window that made the call, in order of arrival.
    std::vector<std::pair<std::string, std::string>> m_calls;
    // Addresses the shell handed over for the system browser. Nothing is really opened in the
    // tests.
    std::vector<std::string> m_opened;
    // Threads started by handle, joined in TearDown.
    std::vector<std::thread> m_workers;
};

TEST_F(ShellDesktopTest, PagesLoadFromOurSchemeAndCallTheNativeSide)
{
    EXPECT_EQ(js_value(m_main, "return location.href;"), "kolvex-app://localhost/index.html");
    EXPECT_EQ(js_value(m_popover, "return location.href;"), "kolvex-app://localhost/popover.html");
    // WebKit treats a custom scheme as a secure context only when it has been registered as one,
    // so this fails if that registration is lost.
    EXPECT_EQ(js_value(m_main, "return window.isSecureContext;"), true);
    // Each page asked for the timer state on load, and each call said which window made it.
    EXPECT_EQ(js_value(m_main, "return window.kolvexFixture.startup;"), (Plain { { "ok", true }, { "value", Plain(timer_state) } }));
    {
        // Held for this block only. js_value below waits for the page, and a command handled in
        // the meantime would need the same mutex, which is not recursive.
        std::lock_guard lock(m_mutex);
        EXPECT_NE(std::find(m_calls.begin(), m_calls.end(), std::pair<std::string, std::string>("get_timer_state", "main")), m_calls.end());
        EXPECT_NE(std::find(m_calls.begin(), m_calls.end(), std::pair<std::string, std::string>("get_timer_state", "tray-popover")), m_calls.end());
    }
    // The shell put the host object in place before the page's scripts ran; not into a foreign page.
    EXPECT_EQ(js_value(m_main, "return window.kolvexFixture.injectedHost;"), true);
    // Inline script does not run under the pages' content security policy.
    EXPECT_EQ(js_value(m_main, "return typeof window.__inlineScriptRan;"), "undefined");
    // Asset look-up falls back to ".html", then to index.html.
    EXPECT_EQ(js_value(m_main, "const r = await fetch('/popover'); return (await r.text()).includes('<title>Kolvex Popover</title>');"), true);
    // A missing script is thus answered with the index page's HTML and not with an error, so a
    // wrong path shows up as odd content rather than as a failed fetch.
    EXPECT_EQ(js_value(m_main, "const r = await fetch('/no/such/file.js'); return (await r.text()).includes('<title>Kolvex</title>');"), true);
    EXPECT_EQ(js_value(m_main, "const r = await fetch('/fixture.css'); return r.headers.get('content-type');"), "text/css; charset=utf-8");
}

TEST_F(ShellDesktopTest, EveryCallIsAnsweredOnceWithItsValueOrError)
{
    // Values that suffer when text is pasted into a script or escaped twice: quotes, a closing
    // script tag, and U+2028, which older JavaScript took for a line end inside a string. The
    // negative number, the fraction and the null in a list check that types survive too.
    Json tricky = Json::parse(R"({"text":"a \"quote\", </script> and \u2028 end","n":-30,"f":12.5,"list":[1,null]})");
    // One command with its arguments and the whole reply expected: "ok" with a "value" on success,
    // or "ok" false with an "error" text.
    struct Case {
        std::string cmd;
        Json args;
        Plain expected;
    };
    // The ways a call can end: answered at once, answered from another thread, failed by the
    // handler, unknown to it, refused as an add-on command, and dropped. In the last case handle
    // returns true but its responder is destroyed unused, and the page still gets an error instead
    // of waiting for ever.
    std::vector<Case> cases = {
        { "echo", tricky, { { "ok", true }, { "value", Plain(tricky) } } },
        { "later", Json { { "x", 1 } }, { { "ok", true }, { "value", { { "x", 1 } } } } },
        { "fail", Json::object(), { { "ok", false }, { "error", "boom: \"quoted\" reason" } } },
        { "nope", Json::object(), { { "ok", false }, { "error", "Command nope not found" } } },
        { "plugin:window|show", Json::object(), { { "ok", false }, { "error", "Command plugin:window|show not allowed by ACL" } } },
        { "drop", Json::object(), { { "ok", false }, { "error", "internal error: command dropped" } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(invoke(m_main, c.cmd, c.args), c.expected) << c.cmd;
    // Records reach the page with their keys in the order they were written.
    EXPECT_EQ(js_value(m_main, "return JSON.stringify(await window.kolvexFixture.invoke('get_timer_state', {}));"), timer_state.dump());

    // The message may also come as JSON text; anything else is refused before any handler runs.
    EXPECT_EQ(js_value(m_main, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage(JSON.stringify({cmd: 'echo', args: {a: 1}})));"),
        (Plain { { "ok", true }, { "value", { { "a", 1 } } } }));
    // A number is neither an object nor JSON text.
    auto garbage = js_value(m_main, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage(42));");
    // The defaults here and on the next check are the wrong answers on purpose: a reply without
    // "ok" or "error" fails the test instead of passing it.
    EXPECT_EQ(garbage.value("ok", true), false);
    EXPECT_TRUE(garbage.value("error", "").starts_with("invalid IPC message")) << garbage;
}

// What a page posts is outside input: text nested without end or far too large is refused with a
// clear error before any handler runs (and the shell goes on), and repeated keys in the arguments
// are reported to the handler, which keeps only one of them in the parsed object.
TEST_F(ShellDesktopTest, TheBridgeBoundsWhatPagesSendAndReportsRepeatedKeys)
{
    // Takes a JavaScript expression, not the text itself, so that the page builds the huge strings
    // with repeat() and they need not be part of the script. It posts straight to the message
    // handler and parses the raw reply.
    auto post_text = [&](std::string const& text_expression) {
        auto script = "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage(" + text_expression + "));";
        return js_value(m_main, script.c_str());
    };
    // Builds a message of exactly the given depth. The message object and "args" are two levels,
    // so nested(64) adds 62 arrays and is just accepted, while nested(65) adds 63 and is one too
    // deep.
    auto nested = [](int levels) {
        return "'{\"cmd\":\"echo\",\"args\":{\"x\":' + '['.repeat(" + std::to_string(levels - 2) + ") + ']'.repeat("
            + std::to_string(levels - 2) + ") + '}}'";
    };
    EXPECT_EQ(post_text(nested(64)).value("ok", false), true);
    EXPECT_EQ(post_text(nested(65)), (Plain { { "ok", false }, { "error", "invalid IPC message: nested deeper than 64 levels" } }));
    // About 120 KB of brackets, well under the size limit, so it is the depth rule that refuses
    // it. A recursive parser without such a rule could run out of stack here.
    EXPECT_EQ(post_text(nested(60'000)), (Plain { { "ok", false }, { "error", "invalid IPC message: nested deeper than 64 levels" } }));
    // The string alone is 5 x 1048576 = 5242880 bytes, over the limit of 4194304.
    EXPECT_EQ(post_text("'{\"cmd\":\"echo\",\"args\":{\"x\":\"' + 'a'.repeat(5 * 1024 * 1024) + '\"}}'"),
        (Plain { { "ok", false }, { "error", "invalid IPC message: larger than 4194304 bytes" } }));
    // The same as an object rather than text: the page's value is turned into text first.
    auto big_object = js_value(m_main,
        "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'echo', args: {x: 'a'.repeat(5 * 1024 * 1024)}}));");
    EXPECT_EQ(big_object, (Plain { { "ok", false }, { "error", "invalid IPC message: larger than 4194304 bytes" } }));
    // Counts nested(64) alone, so it has to stay ahead of the "echo" call further down, which
    // would make it two.
    EXPECT_EQ(calls_of("echo"), 1u) << "only the call within the bounds reached the handler";

    // The outer single quotes belong to the JavaScript expression. Repeats are found at depth as
    // well as at the top: the second issueKey of the first issue is reported as
    // /issues/0/issueKey, with the array index in the path.
    EXPECT_EQ(post_text(R"('{"cmd":"repeated","args":{"issues":[{"issueKey":"A-1","issueKey":"A-2"}],"n":1,"n":2}}')"),
        (Plain { { "ok", true }, { "value", Plain(Json::array({ "/issues/0/issueKey", "/n" })) } }));
    // The last of the repeated values wins: n is 2, not 1.
    EXPECT_EQ(post_text(R"('{"cmd":"echo","args":{"n":1,"n":2}}')"), (Plain { { "ok", true }, { "value", { { "n", 2 } } } }));
    // Still answering.
    EXPECT_EQ(invoke(m_main, "get_timer_state", Json::object()), (Plain { { "ok", true }, { "value", Plain(timer_state) } }));
}

TEST_F(ShellDesktopTest, EventsAndChannelMessagesReachThePagesAsData)
{
    // If the payload were pasted unescaped into a script, its quote and bracket would end the
    // string and the call, and alert(1) would run as code. It has to arrive as plain text.
    Json warning = Json::parse(R"({"message":"it's \"bad\" </script>\u2028','); alert(1); ('","issueKey":"ABC-1"})");
    // The main thread sits in join() while these are emitted, so emit must not wait for the main
    // thread: the two would block each other.
    std::thread emitter([&] {
        m_shell->emit("worklog-saved", 1700000000000);
        m_shell->emit("sync-warning", warning);
        m_shell->emit("timer-state-changed", Json());
    });
    emitter.join();
    // The time in milliseconds does not fit in 32 bits and must come through exactly. An empty
    // Json payload reaches the page as null.
    Plain expected = Plain::array({ { { "name", "worklog-saved" }, { "payload", 1700000000000 } },
        { { "name", "sync-warning" }, { "payload", Plain(warning) } }, { { "name", "timer-state-changed" }, { "payload", nullptr } } });
    for (auto* view : { m_main, m_popover }) {
        // Delivery happens while the loop turns, so the count is awaited first; the full list is
        // then compared, which checks the order too.
        ASSERT_TRUE(pump_until([&] { return js_value(view, "return window.kolvexFixture.events.length;") == 3; }));
        EXPECT_EQ(js_value(view, "return window.kolvexFixture.events;"), expected);
    }

    // A progress channel delivers its messages, in order, to the page that made the call only.
    EXPECT_EQ(invoke(m_main, "progress", { { "onEvent", "__CHANNEL__:7" } }), (Plain { { "ok", true }, { "value", nullptr } }));
    // The page may have no entry for channel 7 until a message arrives, hence the empty array as a
    // fallback.
    ASSERT_TRUE(pump_until([&] { return js_value(m_main, "return (window.kolvexFixture.channels[7] || []).length;") == 20; }));
    Plain messages = Plain::array();
    for (int synced = 1; synced <= 20; ++synced)
        messages.push_back({ { "synced", synced }, { "done", synced == 20 } });
    // The arrays are compared element by element, so a lost, doubled or swapped message fails
    // here.
    EXPECT_EQ(js_value(m_main, "return window.kolvexFixture.channels[7];"), messages);
    EXPECT_EQ(js_value(m_popover, "return Object.keys(window.kolvexFixture.channels).length;"), 0);
}

// Work handed to the main thread from another one runs on the main thread, also while the main
// thread is busy elsewhere and not iterating its loop (the events and channel messages of the test
// above are sent that way; run on the sending thread, they raced the main thread in WebKit).
TEST_F(ShellDesktopTest, WorkPostedFromAnotherThreadRunsOnTheMainThread)
{
    // Guards ran_on even if the posted work wrongly ran on the sending thread, so that a failure
    // shows up as wrong thread ids and not as a data race.
    std::mutex mutex;
    std::vector<std::thread::id> ran_on;
    std::thread sender([&] {
        for (int i = 0; i < 3; ++i) {
            // The work refers to locals of this test by reference; waiting below until all three
            // pieces have run keeps those locals alive long enough.
            post_to_main([&] {
                std::lock_guard lock(mutex);
                ran_on.push_back(std::this_thread::get_id());
            });
        }
    });
    // The main thread waits for the sender without iterating its loop.
    sender.join();
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(mutex);
        return ran_on.size() == 3;
    }));
    for (auto const& id : ran_on)
        EXPECT_EQ(id, std::this_thread::get_id());
    // On the main thread itself it runs at once.
    bool ran = false;
    post_to_main([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(ShellDesktopTest, NavigationStaysOnOurOriginAndLinksGoToTheBrowser)
{
    // A foreign site, a local file, and our own scheme with another host: the last shows that a
    // matching scheme is not enough. The script only starts the navigation and returns true.
    for (auto const* target : { "https://example.com/elsewhere", "file:///etc/passwd", "kolvex-app://other/index.html" })
        js_value(m_main, "location.href = target; return true;", { { "target", target } });
    // A page opened in a new window goes to the system browser; no window opens in the app.
    js_value(m_main, "window.open('https://example.com/new', '_blank'); return true;");
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(m_mutex);
        return !m_opened.empty();
    }));
    // That something does not happen can only be checked by giving it time. This also leaves room
    // for the second address, since the wait above ends with the first one to arrive.
    pump_for(300ms);
    EXPECT_STREQ(webkit_web_view_get_uri(m_main), "kolvex-app://localhost/index.html");
    std::lock_guard lock(m_mutex);
    // Whether the plain navigation to example.com is passed on is left open. The file address and
    // the one with our scheme must not be handed to the browser.
    for (auto const& url : m_opened)
        EXPECT_TRUE(url.starts_with("https://example.com/")) << url;

    EXPECT_NE(std::find(m_opened.begin(), m_opened.end(), "https://example.com/new"), m_opened.end());
}

TEST_F(ShellDesktopTest, APageOffOurOriginCanCallNothingAndHearsNothing)
{
    // Suppose a foreign page got into one of our windows anyway (the navigation lock is switched
    // off for this): the bridge still refuses it.
    guint decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    unsigned blocked = 0;
    // Matching only unblocked handlers is what ends the loop: each one blocked drops out of the
    // search, and without this flag the same handler would be found again and again.
    auto unblocked = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (gulong handler = g_signal_handler_find(m_main, unblocked, decide_policy, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(m_main, handler);
        ++blocked;
    }
    // Makes sure there was a navigation lock to switch off, so that the test does not pass through
    // a search that found nothing.
    ASSERT_GT(blocked, 0u);
    // The last argument gives the page its foreign address and origin without any network. Its
    // script first notes whether the host object was there, then installs its own with a
    // dispatchEvent that records names, so that an event delivered by mistake would be seen.
    webkit_web_view_load_html(m_main,
        "<html><body><script>window.injected = window.__KOLVEX_IPC__ !== undefined; window.heard = [];"
        " window.__KOLVEX_IPC__ = { dispatchEvent(n) { window.heard.push(n); } };"
        "</script></body></html>",
        "https://foreign.example/");
    ASSERT_TRUE(pump_until([&] {
        // The address can be null, so it is checked before it is compared.
        char const* uri = webkit_web_view_get_uri(m_main);
        return uri && std::string_view(uri) == "https://foreign.example/" && !webkit_web_view_is_loading(m_main);
    }));
    // Both pages already made this call while loading, so the count is compared with itself and
    // not with zero.
    auto calls_before = calls_of("get_timer_state");
    // The message handler can still be reached from the foreign page; it is the bridge that
    // refuses. The command is one that handle would answer for our own page.
    auto answer = js_value(m_main, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'get_timer_state', args: {}}));");
    EXPECT_EQ(answer, (Plain { { "ok", false }, { "error", "Command get_timer_state not allowed by ACL" } }));
    EXPECT_EQ(calls_of("get_timer_state"), calls_before);

    m_shell->emit("config-changed", Json());
    // The popover is the control: once it has the event, the emit is known to have gone out, and
    // an empty list in the foreign page means something.
    ASSERT_TRUE(pump_until([&] { return js_value(m_popover, "return window.kolvexFixture.events.length;") == 1; }));
    pump_for(100ms);
    EXPECT_EQ(js_value(m_main, "return window.heard;"), Plain::array());
    EXPECT_EQ(js_value(m_main, "return window.injected;"), false);
}

TEST_F(ShellDesktopTest, AddOnCommandsAreServedAsGranted)
{
    // These two build the full replies to compare with: ok wraps a value, and refused repeats the
    // command name in the error text.
    auto ok = [](Plain value) { return Plain { { "ok", true }, { "value", value } }; };
    auto refused = [](std::string const& cmd) { return Plain { { "ok", false }, { "error", "Command " + cmd + " not allowed by ACL" } }; };
    EXPECT_EQ(invoke(m_main, "plugin:app|version", Json::object()), ok(std::string(kolvex::app_version)));
    EXPECT_EQ(invoke(m_main, "plugin:app|name", Json::object()), ok("Kolvex"));
    // The pages show, hide and focus windows only through the application's own commands.
    for (auto const* cmd : { "plugin:window|show", "plugin:window|hide", "plugin:window|set_focus", "plugin:window|set_position",
             "plugin:shell|open", "plugin:fs|read_file", "plugin:window" })
        EXPECT_EQ(invoke(m_main, cmd, Json::object()), refused(cmd)) << cmd;

    GtkWindow* main = m_shell->window(main_window_label);
    EXPECT_EQ(invoke(m_main, "plugin:window|is_visible", Json::object()), ok(false));
    // Shown through GTK directly, because the page's own "plugin:window|show" was just refused.
    gtk_widget_show(GTK_WIDGET(main));
    EXPECT_EQ(invoke(m_main, "plugin:window|is_visible", Json::object()), ok(true));
    EXPECT_EQ(invoke(m_main, "plugin:window|title", Json::object()), ok("Kolvex"));
    EXPECT_EQ(invoke(m_popover, "plugin:window|title", Json::object()), ok("Kolvex Popover"));
    EXPECT_EQ(invoke(m_main, "plugin:window|minimize", Json::object()), ok(nullptr));
    // Closing from the page's title bar hides the window; it is never destroyed.
    gtk_window_deiconify(main);
    EXPECT_EQ(invoke(m_main, "plugin:window|close", Json::object()), ok(nullptr));
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(main)); }));
    EXPECT_EQ(m_shell->window(main_window_label), main);

    // A page's event reaches both pages.
    EXPECT_EQ(invoke(m_main, "plugin:event|emit", { { "event", "palette-change" }, { "payload", "love" } }), ok(nullptr));
    // The event was sent by the main page, so seeing it in the popover shows that it went through
    // the shell and not just back to its sender.
    ASSERT_TRUE(pump_until([&] { return js_value(m_popover, "return window.kolvexFixture.events.length;") == 1; }));
    EXPECT_EQ(js_value(m_popover, "return window.kolvexFixture.events[0];"), (Plain { { "name", "palette-change" }, { "payload", "love" } }));
    // Without an "event" name the call fails; the wording of the error is not fixed by this test.
    EXPECT_EQ(invoke(m_main, "plugin:event|emit", { { "payload", 1 } })["ok"], false);
}

TEST_F(ShellDesktopTest, WindowsStartHiddenAndTheMainWindowPaints)
{
    GtkWindow* main = m_shell->window(main_window_label);
    GtkWindow* popover = m_shell->window(popover_window_label);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(popover)));
    EXPECT_FALSE(gtk_window_get_decorated(main));
    EXPECT_FALSE(gtk_window_get_decorated(popover));
    EXPECT_TRUE(gtk_window_get_resizable(main));
    EXPECT_FALSE(gtk_window_get_resizable(popover));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(popover));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(main));
    EXPECT_STREQ(gtk_window_get_title(main), "Kolvex");
    EXPECT_STREQ(gtk_window_get_title(popover), "Kolvex Popover");

    gtk_widget_show(GTK_WIDGET(main));
    bool painted = false;
    // The callback runs from the main loop and sets a local, so the test has to turn the loop
    // until it has run.
    m_shell->when_painted(main_window_label, [&] { painted = true; });
    ASSERT_TRUE(pump_until([&] { return painted; }));
    int width = 0, height = 0;
    gtk_window_get_size(main, &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_EQ(height, 720);
    // The main window cannot be made smaller than 600 x 450.
    gtk_window_resize(main, 300, 200);
    pump_for(200ms);
    gtk_window_get_size(main, &width, &height);
    EXPECT_GE(width, 600);
    EXPECT_GE(height, 450);
    gtk_window_resize(main, 1100, 720);
    // The page's picture has the view's size once the resize has reached it.
    ASSERT_TRUE(pump_until([&] {
        GtkAllocation area;
        gtk_widget_get_allocation(GTK_WIDGET(m_main), &area);
        return area.width == 1100 && area.height == 720;
    }));

    // Carries the result from the callback to the test. WebKit takes a plain C function pointer,
    // so the lambda cannot capture and gets this struct through its data argument.
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        m_main, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* shot = static_cast<Shot*>(data);
            // On failure the surface stays null, and done is set all the same, so the wait ends
            // and the null check reports the failure. The surface belongs to the caller, who
            // destroys it at the end.
            shot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            shot->done = true;
        },
        &shot);
    ASSERT_TRUE(pump_until([&] { return shot.done; }));
    ASSERT_NE(shot.surface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(shot.surface), 1100);
    EXPECT_EQ(cairo_image_surface_get_height(shot.surface), 720);
    std::filesystem::create_directories(KOLVEX_ARTIFACTS_DIR);
    auto path = std::filesystem::path(KOLVEX_ARTIFACTS_DIR) / "shell-main-window.png";
    EXPECT_EQ(cairo_surface_write_to_png(shot.surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shot.surface);
}
TEST_F(ShellDesktopTest, ThePortGivesTheLayersBelowTheWindowsFromAnyThread)
{
    // Both are given a bare pointer to the shell further down. As locals of the test they are gone
    // before TearDown destroys it.
    DesktopEvents events;
    DesktopShellPort port;
    // Before the shell is attached there are no windows and no pages to hear events.
    EXPECT_TRUE(port.window("main")->show().is_error());
    // This event is dropped, not kept for later: near the end the popover's list holds one event,
    // and that is "config-changed".
    events.emit("worklog-saved", 1);
    int exit_code = -1;
    events.attach(m_shell.get());
    port.attach(m_shell.get(), [&](int code) { exit_code = code; });
    EXPECT_EQ(port.window("nope"), nullptr);

    GtkWindow* main = m_shell->window(main_window_label);
    GtkWindow* popover = m_shell->window(popover_window_label);
    // From a worker thread the work runs on the main thread, which keeps turning meanwhile.
    auto from_worker = [&](auto work) {
        auto result = std::async(std::launch::async, work);
        EXPECT_TRUE(pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }));
        return result.get();
    };
    EXPECT_TRUE(from_worker([&] { return port.window("main")->show().has_value(); }));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main)));
    EXPECT_EQ(from_worker([&] { return port.window("main")->is_visible().value(); }), true);
    EXPECT_TRUE(from_worker([&] { return port.window("tray-popover")->show().has_value(); }));
    EXPECT_TRUE(from_worker([&] { return port.window("main")->center().has_value(); }));
    // Called on the main thread itself, unlike the calls above, so it must not wait for the loop
    // to turn.
    EXPECT_EQ(port.window("main")->is_dark_theme(), std::optional<bool>(false));

    // The taskbar presence is the main window's taskbar entry.
    ASSERT_TRUE(port.set_activation_policy(ActivationPolicy::Accessory).has_value());
    ASSERT_TRUE(pump_until([&] { return gtk_window_get_skip_taskbar_hint(main); }));
    ASSERT_TRUE(port.set_activation_policy(ActivationPolicy::Regular).has_value());
    ASSERT_TRUE(pump_until([&] { return !gtk_window_get_skip_taskbar_hint(main); }));
    // Hiding the popover while the main window is hidden leaves the app in the tray only.
    gtk_widget_hide(GTK_WIDGET(main));
    port.hide_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(popover)); }));
    EXPECT_EQ(port.activation_policy(), ActivationPolicy::Accessory);

    // The application icon from PNG bytes; anything else is refused.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    std::vector<std::uint8_t> png;
    cairo_surface_write_to_png_stream(
        image, [](void* closure, unsigned char const* data, unsigned length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(image);
    EXPECT_TRUE(port.set_app_icon_png(png).has_value());
    EXPECT_NE(gtk_window_get_icon(main), nullptr);
    std::vector<std::uint8_t> junk { 1, 2, 3 };
    EXPECT_TRUE(port.set_app_icon_png(junk).is_error());
    EXPECT_TRUE(port.open_external("file:///etc/passwd").is_error());

    // Events reach the pages once attached; exit goes to the loop's owner on the main thread.
    std::thread([&] { events.emit("config-changed", Json()); }).join();
    ASSERT_TRUE(pump_until([&] { return js_value(m_popover, "return window.kolvexFixture.events.length;") == 1; }));
    EXPECT_EQ(js_value(m_popover, "return window.kolvexFixture.events[0].name;"), "config-changed");
    // The thread is joined without turning the loop, so request_exit has to return without waiting
    // for the main thread. The code 3 differs from the starting -1 and shows that the value is
    // passed through.
    std::thread([&] { port.request_exit(3); }).join();
    ASSERT_TRUE(pump_until([&] { return exit_code == 3; }));
}

// A stand-in for the desktop portal's settings on the test's own session bus.
class FakePortal {
public:
    explicit FakePortal(unsigned color_scheme)
        : m_color_scheme(color_scheme)
    {
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static char const xml[] = "<node><interface name='org.freedesktop.portal.Settings'>"
                                  "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='v' direction='out'/></method>"
                                  "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                                  "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static GDBusInterfaceVTable const vtable = {
            [](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant*, GDBusMethodInvocation* call, gpointer data) {
                auto* self = static_cast<FakePortal*>(data);
                // Wrapped twice, as older portals answer.
                GVariant* value = g_variant_new_variant(g_variant_new_uint32(self->m_color_scheme));
                g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
            },
            nullptr, nullptr, {}
        };
        // The object is registered before the name is claimed, so whoever finds the name also
        // finds the object. The callback gets this as its data, so the portal must stay where it
        // is until it is unregistered.
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The connection keeps its own reference to the interface description, so the parsed node
        // can go.
        g_dbus_node_info_unref(node);
        m_name = g_bus_own_name_on_connection(m_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        // Claiming the name is finished by messages from the bus, which are handled only while the
        // loop turns.
        pump_for(100ms);
    }
    // Gives up the name first, then the object, so that no call can reach a destroyed portal. The
    // connection is released last because both steps use it.
    ~FakePortal()
    {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_object_unref(m_bus);
    }
    void change(unsigned color_scheme)
    {
        // Stored before the signal goes out, so that a Read made in answer to the signal gets the
        // new value.
        m_color_scheme = color_scheme;
        g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            "SettingChanged", g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(color_scheme)), nullptr);
    }

private:
    GDBusConnection* m_bus = nullptr;
    // These two are the ids GLib returned for the object and the name; the destructor needs them
    // to undo both.
    unsigned m_object = 0;
    unsigned m_name = 0;
    unsigned m_color_scheme = 0;
};

TEST_F(ShellDesktopTest, TheThemeFollowsTheDesktopPreference)
{
    // Two places are watched: this asks the page through its media query, the next reads GTK's
    // setting. The tests below wait for GTK first and then for the page.
    auto dark_page = [&] { return js_value(m_main, "return window.matchMedia('(prefers-color-scheme: dark)').matches;"); };
    auto prefer_dark = [] {
        // g_object_get writes a gboolean, which is an int, so a C++ bool would be too small to
        // receive it.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark == TRUE;
    };
    EXPECT_EQ(dark_page(), false);
    // Starts as dark. No signal has been sent yet, so the first change to dark can only come from
    // asking the portal with Read.
    FakePortal portal(1);
    follow_system_theme();
    ASSERT_TRUE(pump_until([&] { return prefer_dark(); }));
    ASSERT_TRUE(pump_until([&] { return dark_page() == true; }));
    portal.change(2);
    ASSERT_TRUE(pump_until([&] { return !prefer_dark(); }));
    ASSERT_TRUE(pump_until([&] { return dark_page() == false; }));
    // Back to no preference: GTK's own setting (light here) again.
    portal.change(1);
    ASSERT_TRUE(pump_until([&] { return prefer_dark(); }));
    portal.change(0);
    ASSERT_TRUE(pump_until([&] { return !prefer_dark(); }));
}

TEST_F(ShellDesktopTest, TheContextMenuKeepsOnlyEditingEntries)
{
    WebKitContextMenu* menu = webkit_context_menu_new();
    // Two editing entries among five that navigate, open, download or inspect.
    for (auto action : { WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_COPY,
             WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
             WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT })
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    // Separators at both ends show that trimming leaves none behind once their neighbours are
    // gone.
    webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    trim_context_menu(menu);
    std::vector<WebKitContextMenuAction> left;
    // The list belongs to the menu and is not freed here. A separator left in it would add an
    // extra entry to the result and fail the comparison.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    EXPECT_EQ(left, (std::vector<WebKitContextMenuAction> { WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE }));
    g_object_unref(menu);
}

// Needs neither the shell nor a display, as the three values are passed in rather than read from
// the environment.
TEST(DesktopPort, LocaleFromTheEnvironment)
{
    struct Case {
        char const* lc_all;
        char const* lc_messages;
        char const* lang;
        std::optional<std::string> locale;
    };
    // The first value that is neither null nor empty decides: "" falls through to de_AT. What
    // follows "." or "@" is cut off, so "fr_FR@euro" becomes fr_FR. "C" and "POSIX" mean no
    // locale, and they still decide: with "POSIX" first, en_US is not used.
    for (auto const& [all, messages, lang, locale] : std::initializer_list<Case> {
             { nullptr, nullptr, "de_CH.UTF-8", "de_CH" }, { "fr_FR@euro", "de_AT", "en_US", "fr_FR" },
             { "", "de_AT.UTF-8", "en_US", "de_AT" }, { nullptr, nullptr, "C.UTF-8", std::nullopt },
             { "POSIX", nullptr, "en_US", std::nullopt }, { nullptr, nullptr, nullptr, std::nullopt } })
        EXPECT_EQ(locale_from_environment(all, messages, lang), locale) << (lang ? lang : "-");
}

}
}
