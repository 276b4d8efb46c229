// The add-ons through the real shell on a private Xvfb display: two pages (two bridge clients)
// sharing one settings store, and the real program (its end-to-end build, which can run a script
// in its main page) restarting, exiting with a code, flushing on termination and recording a
// "kolvex:" address it was opened with.

#include "addons/addon_host.hpp"
#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "platform/addons.hpp"
#include "platform/shell.hpp"
#include "shell/desktop_session.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_calls.hpp"
#include "support/free_port.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <fstream>
#include <sstream>

namespace kolvex::addons {
namespace {

using namespace std::chrono_literals;
using test::Plain;
using testing::read_text;

TEST(AddonsDesktop, TwoPagesWritingOneStoreLoseNoKey)
{
    ASSERT_NE(test::DesktopSession::get(), nullptr);
    testing::TempDir data;
    SettingsStores stores({ .dir = data.path(), .save_delay = std::chrono::hours(1) });
    DeepLinks links;
    AddonHost host(stores, links, nullptr, {});

    platform::ShellOptions options;
    options.assets = platform::fixture_assets();
    options.on_command = [](platform::Invocation call) {
        if (call.cmd != "get_timer_state")
            return false;
        call.responder.answer(Json::parse(R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})"));
        return true;
    };
    auto made = platform::Shell::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    auto& shell = *made.value();
    shell.set_addon_handler(platform::builtin_addons(shell, platform::AppIdentity {}, platform::program_addons(host)));
    std::vector<WebKitWebView*> pages { shell.web_view(platform::main_window_label), shell.web_view(platform::popover_window_label) };
    for (auto* page : pages) {
        ASSERT_TRUE(test::pump_until([&] {
            auto started = test::call_js(page, "return window.kolvexFixture ? window.kolvexFixture.startup : null;");
            return started.has_value() && !started.value().is_null();
        }));
    }

    // Both pages write 40 keys each into the same file, interleaved, without awaiting one another.
    char const* writer = "const writes = []; for (let i = 0; i < 40; i++)"
                         " writes.push(window.kolvexFixture.invoke('plugin:store|set', {path: 'user-data.bin', key: who + i, value: i}));"
                         " await Promise.all(writes); return true;";
    struct Pending {
        bool done = false;
    };
    std::vector<std::unique_ptr<Pending>> pending;
    for (auto [page, who] : { std::pair { pages[0], "main-" }, std::pair { pages[1], "popover-" } }) {
        pending.push_back(std::make_unique<Pending>());
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert_value(&dict, "who", g_variant_new_string(who));
        webkit_web_view_call_async_javascript_function(
            page, writer, -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (error)
                    g_error_free(error);
                if (value)
                    g_object_unref(value);
                static_cast<Pending*>(data)->done = true;
            },
            pending.back().get());
    }
    ASSERT_TRUE(test::pump_until([&] { return pending[0]->done && pending[1]->done; }));

    // Each page sees the other's keys, and so does the file.
    for (auto* page : pages) {
        auto entries = test::invoke(page, "plugin:store|entries", { { "path", "user-data.bin" } });
        ASSERT_EQ(entries["ok"], true) << entries;
        EXPECT_EQ(entries["value"].size(), 80u);
    }
    EXPECT_EQ(stores.flush_all(), "");
    EXPECT_EQ(Plain::parse(read_text(data.path() / "user-data.bin")).size(), 80u);

    // What the pages may not call is refused with the admission text.
    EXPECT_EQ(test::invoke(pages[0], "plugin:store|clear", { { "path", "user-data.bin" } }),
        Plain::parse(R"({"ok":false,"error":"Command plugin:store|clear not allowed by ACL"})"));
    EXPECT_EQ(test::invoke(pages[1], "plugin:fs|read_file", { { "path", "/etc/passwd" } }),
        Plain::parse(R"({"ok":false,"error":"Command plugin:fs|read_file not allowed by ACL"})"));
    EXPECT_EQ(test::invoke(pages[1], "plugin:deep-link|get_current", Json::object()), Plain::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(test::invoke(pages[0], "plugin:store|load", { { "path", "../../.bashrc" } })["ok"], false);
}

// ---- the real program ------------------------------------------------------------------------

// The script's helper: a page call that resolves with the value or throws the error.
std::string const call_helper = "const call = async (cmd, args) => {"
                                " const r = await window.webkit.messageHandlers.kolvexIpc.postMessage({cmd, args});"
                                " const reply = typeof r === 'string' ? JSON.parse(r) : r;"
                                " if (!reply.ok) throw new Error(reply.error); return reply.value; };";

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(test::DesktopSession::get(), nullptr); }

    std::optional<test::ChildProcess> start(std::string const& script, std::vector<std::string> extra_args = {})
    {
        loopback_port = testing::free_port();
        std::vector<std::string> argv { KOLVEX_E2E_EXECUTABLE };
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        argv.push_back("--run-script");
        argv.push_back(call_helper + script);
        // Saves wait ten minutes here: whatever reaches the file got there through an exit path.
        return test::ChildProcess::spawn(argv, { { "XDG_DATA_HOME", data.path().string() }, { "KOLVEX_STARTUP_TRACE", "1" }, { "KOLVEX_E2E_STORE_SAVE_DELAY_MS", "600000" }, { "KOLVEX_E2E_LOOPBACK_PORT", std::to_string(loopback_port) } });
    }
    // True once the program's loopback server answers on its port.
    bool server_answers() const
    {
        std::string output;
        return test::run_command({ "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2",
                                     "http://127.0.0.1:" + std::to_string(loopback_port) + "/status" },
                   &output)
            == 0
            && output != "000";
    }
    int loopback_port = 0;
    std::filesystem::path store_file(std::string const& name) const { return data.path() / "com.velmora.app" / name; }

    testing::TempDir data;
};

TEST_F(RealProgram, RestartStartsTheProgramAgainWithItsStoresWrittenAndTerminationFlushesThem)
{
    auto app = start("const runs = ((await call('plugin:store|get', {path: 'probe.bin', key: 'runs'})) ?? 0) + 1;"
                     "await call('plugin:store|set', {path: 'probe.bin', key: 'runs', value: runs});"
                     "if (runs === 1) await call('plugin:process|restart', {});"
                     "return runs;");
    ASSERT_TRUE(app.has_value());
    // The same process (the pid stays) starts once more and finds what the first run wrote. (The
    // first run's own result may never print: its loop ends as soon as the restart is answered.)
    ASSERT_TRUE(app->wait_for_line("kolvex-e2e: script result: 2", 60s)) << app->stderr_text();
    // The new run holds the loopback port again: the old run's socket did not survive the exec.
    bool answering = false;
    for (int i = 0; i < 100 && !answering; ++i) {
        answering = server_answers();
        if (!answering)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(answering) << "the loopback server did not come back on port " << loopback_port;
    auto const& text = app->stderr_text();
    std::size_t starts = 0;
    for (auto at = text.find("kolvex: store open"); at != std::string::npos; at = text.find("kolvex: store open", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << text;
    EXPECT_FALSE(app->wait_exit(10ms).has_value());

    // Terminated with the second value unsaved (the save delay is ten minutes): the exit flushes it.
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(20s), std::optional<int>(0)) << app->stderr_text();
    EXPECT_EQ(Plain::parse(read_text(store_file("probe.bin"))), Plain::parse(R"({"runs":2})"));
}

TEST_F(RealProgram, ExitSavesTheRunningTimerAndEndsWithTheCodeThePageGave)
{
    // A timer on an issue, running for two minutes when the program starts.
    {
        auto db = cache::open_db(store_file("velmora.db"));
        ASSERT_TRUE(db.has_value()) << db.error().text();
        auto started = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count() - 120'000;
        ASSERT_TRUE(cache::save_active_timer(*db.value(), std::string("ABC-1"), std::string("10001"), started, std::nullopt).has_value());
    }
    auto app = start("await call('plugin:store|set', {path: 'probe.bin', key: 'leaving', value: true});"
                     "await call('plugin:process|exit', {code: 3}); return 'asked';");
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->wait_exit(60s), std::optional<int>(3)) << app->stderr_text();
    EXPECT_EQ(Plain::parse(read_text(store_file("probe.bin"))), Plain::parse(R"({"leaving":true})"));

    // The exit request stopped the timer first: its time is queued as one worklog.
    auto db = cache::open_db(store_file("velmora.db"));
    ASSERT_TRUE(db.has_value()) << db.error().text();
    auto timer = cache::load_active_timer(*db.value());
    ASSERT_TRUE(timer.has_value());
    EXPECT_FALSE(timer.value().has_value()) << "the timer is still stored";
    auto queued = cache::list_queued_ops(*db.value());
    ASSERT_TRUE(queued.has_value());
    ASSERT_EQ(queued.value().size(), 1u);
    EXPECT_EQ(queued.value()[0].issue_id, "10001");
    EXPECT_GE(queued.value()[0].duration_sec.value_or(0), 120);
}

TEST_F(RealProgram, AnOpenedKolvexAddressIsRecordedForThePages)
{
    auto app = start("return await call('plugin:deep-link|get_current', {});", { "kolvex://open?issue=ABC-1" });
    ASSERT_TRUE(app.has_value());
    EXPECT_TRUE(app->wait_for_line("kolvex-e2e: script result: [\"kolvex://open?issue=ABC-1\"]", 60s)) << app->stderr_text();
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(20s), std::optional<int>(0)) << app->stderr_text();
}

TEST_F(RealProgram, AKolvexAddressOpenedLaterReachesTheRunningProgram)
{
    auto app = start("for (let i = 0; i < 600; i++) {"
                     " const links = await call('plugin:deep-link|get_current', {});"
                     " if (links) return links;"
                     " await new Promise((done) => setTimeout(done, 50)); }"
                     "return 'never';");
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(app->wait_for_line("kolvex: main window painted", 60s)) << app->stderr_text();
    // A second launch with an address hands it over and ends; the first one records it.
    auto second = test::ChildProcess::spawn({ KOLVEX_E2E_EXECUTABLE, "kolvex://timer?issue=ABC-2" },
        { { "XDG_DATA_HOME", data.path().string() } });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << second->stderr_text();
    EXPECT_TRUE(app->wait_for_line("kolvex-e2e: script result: [\"kolvex://timer?issue=ABC-2\"]", 30s)) << app->stderr_text();
    EXPECT_FALSE(app->wait_exit(10ms).has_value()) << "nothing else happens";
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(20s), std::optional<int>(0)) << app->stderr_text();
}

}
}
