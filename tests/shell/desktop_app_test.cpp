// The program's shell wired as the program wires it (the real dispatcher and store, the GTK shell
// port, the window-event and run-event handlers), in-process on the private Xvfb display (1280 x
// 800) with the fixture pages: the tray popover's place, keep-above, toggles and debounce, the
// presence read back from GTK, close-to-hide, the repaint after a page minimise, the exit request,
// and the dispatcher's decoding as a page in WebKit sees it.

#include "desktop_session.hpp"
#include "main_loop.hpp"
#include "page_calls.hpp"
#include "x11_probe.hpp"

#include "host/dispatcher.hpp"
#include "host/window_events.hpp"
#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "jira/secret_store.hpp"
#include "platform/addons.hpp"
#include "platform/desktop_port.hpp"
#include "platform/shell.hpp"
#include "timer/clock.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace kolvex::platform {
namespace {

using namespace std::chrono_literals;
using kolvex::test::call_js;
using kolvex::test::js_value;
using kolvex::test::Plain;
using kolvex::test::pump_for;
using kolvex::test::pump_until;

// The real command table, plus a few commands that only the dispatcher's own behaviour needs: a
// slow and a quick task (answers in the order they finish) and commands that throw.
commands::CommandTable test_table()
{
    commands::CommandTable table = commands::registry();
    table.add_task("test_slow_task", [](AppContext&, commands::Args) -> asio::awaitable<commands::CmdResult> {
        co_await sleep_for(std::chrono::milliseconds(1500));
        co_return Json("slow");
    });
    table.add_task("test_quick_task", [](AppContext&, commands::Args) -> asio::awaitable<commands::CmdResult> {
        co_return Json("quick");
    });
    table.add_sync("test_throwing_sync", [](AppContext&, commands::Args&) -> commands::CmdResult {
        throw std::runtime_error("sync boom");
    });
    table.add_task("test_throwing_task", [](AppContext&, commands::Args) -> asio::awaitable<commands::CmdResult> {
        throw std::runtime_error("task boom");
        co_return Json();
    });
    return table;
}

class DesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(test::DesktopSession::get(), nullptr);
        auto db = cache::open_db(m_store_dir.path() / "store.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        m_app.db = db.release_value();
        m_app.secrets = std::make_shared<jira::MemorySecretStore>();
        m_dispatcher = std::make_unique<host::Dispatcher>(m_app, m_table);

        ShellOptions options;
        options.assets = fixture_assets();
        // As dispatch_command wires it, with every answer of the dispatcher counted per command.
        options.on_command = [this](Invocation call) {
            host::CallContext context;
            context.send_channel = [open = call.channel](std::uint64_t id, Json const& message) { return open(id)(message); };
            return m_dispatcher->dispatch(call.cmd, call.args, std::move(context),
                [this, name = call.cmd, responder = call.responder](host::CmdAnswer result) {
                    {
                        std::lock_guard lock(m_answers_mutex);
                        ++m_answers[name];
                    }
                    responder.answer(std::move(result));
                });
        };
        options.on_window_event = [this](std::string_view label, host::WindowEvent event) {
            return host::handle_window_event(m_app, label, event);
        };
        auto shell = Shell::create(std::move(options));
        ASSERT_TRUE(shell.has_value()) << shell.error();
        m_shell = std::move(shell.value());
        m_shell->set_addon_handler(builtin_addons(*m_shell, AppIdentity {}));
        m_events.attach(m_shell.get());
        m_port.attach(m_shell.get(), [this](int code) {
            m_exit_stop_finished = host::handle_run_event(m_app, host::RunEvent::ExitRequested);
            m_shell->quit(code);
        });
        m_main = m_shell->window(main_window_label);
        m_popover = m_shell->window(popover_window_label);
        ASSERT_TRUE(test::wait_page_ready(m_shell->web_view(main_window_label)));
        ASSERT_TRUE(test::wait_page_ready(m_shell->web_view(popover_window_label)));
    }

    void TearDown() override
    {
        m_runtime.shutdown();
        m_events.attach(nullptr);
        m_shell.reset();
        pump_for(50ms);
    }

    bool visible(GtkWindow* window) { return gtk_widget_get_visible(GTK_WIDGET(window)); }
    bool skip_taskbar() { return gtk_window_get_skip_taskbar_hint(m_main); }

    std::optional<std::pair<int, int>> origin(GtkWindow* window)
    {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        if (!native || !gdk_window_is_viewable(native))
            return std::nullopt;
        int x = 0, y = 0;
        gdk_window_get_origin(native, &x, &y);
        return std::pair { x, y };
    }

    // The page's fixture invoke(): {ok, value} or {ok: false, error}.
    Plain invoke(GtkWindow* window, std::string const& cmd, Json const& args)
    {
        auto* view = m_shell->web_view(window == m_main ? main_window_label : popover_window_label);
        return js_value(view,
            "try { return { ok: true, value: await window.kolvexFixture.invoke(cmd, JSON.parse(args)) }; }"
            " catch (e) { return { ok: false, error: e } }",
            { { "cmd", cmd }, { "args", args.dump() } });
    }

    // A message posted as raw JSON text, so that numbers arrive exactly as written ("12.0").
    Plain post_text(std::string const& text)
    {
        return js_value(m_shell->web_view(main_window_label),
            "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage(text));", { { "text", text } });
    }

    Plain popover_events()
    {
        return js_value(m_shell->web_view(popover_window_label), "return window.kolvexFixture.events.map(e => e.name);");
    }

    void start_timer_at(std::int64_t started_at_ms, std::optional<std::string> issue_id)
    {
        timer::ActiveTimer running { issue_id ? std::optional<std::string>("ABC-1") : std::nullopt, issue_id, started_at_ms, std::nullopt };
        m_app.timer.set(running);
        ASSERT_TRUE(cache::save_active_timer(*m_app.db, running).has_value());
    }

    testing::TempDir m_store_dir;
    Runtime m_runtime { Runtime::Options { 2, 4 } };
    DesktopEvents m_events;
    DesktopShellPort m_port;
    AppContext m_app { m_runtime, m_events, m_port };
    commands::CommandTable m_table = test_table();
    std::unique_ptr<host::Dispatcher> m_dispatcher;
    std::unique_ptr<Shell> m_shell;
    GtkWindow* m_main = nullptr;
    GtkWindow* m_popover = nullptr;
    int answers(std::string const& cmd)
    {
        std::lock_guard lock(m_answers_mutex);
        return m_answers[cmd];
    }

    std::mutex m_answers_mutex;
    std::map<std::string, int> m_answers;
    bool m_exit_stop_finished = false;
};

TEST_F(DesktopAppTest, ThePopoverDropsIntoTheTopRightCornerAboveOtherWindows)
{
    ASSERT_FALSE(visible(m_main));
    // Without an icon rectangle: 8 points from the right edge of the 1280 x 800 screen, 32 from
    // the top, kept above, focused, and its page told to refresh.
    m_port.show_tray_popover();
    ASSERT_TRUE(pump_until([&] { return origin(m_popover) == std::pair { 872, 32 }; })) << "at " << origin(m_popover).value_or(std::pair { -1, -1 }).first;
    EXPECT_TRUE(test::has_net_wm_state(m_popover, "_NET_WM_STATE_ABOVE"));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_popover));
    EXPECT_EQ(gdk_window_get_width(native), 400);
    EXPECT_EQ(gdk_window_get_height(native), 560);
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(m_popover); }));
    ASSERT_TRUE(pump_until([&] { return popover_events() == Plain::array({ "tray-popover:refresh" }); }));
    // The main window is hidden: tray-only presence.
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Accessory);
    EXPECT_TRUE(skip_taskbar());

    std::filesystem::create_directories(KOLVEX_ARTIFACTS_DIR);
    auto shot = std::filesystem::path(KOLVEX_ARTIFACTS_DIR) / "shell-tray-popover.png";
    EXPECT_EQ(test::run_command({ "import", "-display", test::DesktopSession::get()->display(), "-window", "root", shot.string() }), 0);

    // Under an icon: centred below it, 6 points lower; clamped to the screen at its right edge.
    m_port.hide_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    m_port.show_tray_popover(IconRect { 600, 0, 24, 24 });
    ASSERT_TRUE(pump_until([&] { return origin(m_popover) == std::pair { 412, 30 }; }));
    m_port.hide_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    m_port.show_tray_popover(IconRect { 1260, 0, 20, 20 });
    ASSERT_TRUE(pump_until([&] { return origin(m_popover) == std::pair { 880, 26 }; }));
}

TEST_F(DesktopAppTest, TogglesAndHidesFollowThePresenceRule)
{
    // Toggle twice: shown, then hidden (hiding takes its focus away: that must not count as a
    // focus-loss hide, or the next click would be swallowed).
    m_port.toggle_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover) && gtk_window_is_active(m_popover); }));
    m_port.toggle_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    pump_for(50ms);
    m_port.toggle_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover); }));

    // Hidden while the main window is hidden: tray only.
    m_port.hide_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Accessory);
    EXPECT_TRUE(skip_taskbar());

    // Hidden while the main window is shown: the taskbar entry stays.
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return visible(m_main) && !skip_taskbar(); }));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);
    m_port.show_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover); }));
    m_port.hide_tray_popover();
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);
    EXPECT_FALSE(skip_taskbar());

    // The page commands take the same road.
    EXPECT_EQ(invoke(m_main, "toggle_tray_popover", Json::object()), (Plain { { "ok", true }, { "value", nullptr } }));
    ASSERT_TRUE(pump_until([&] { return visible(m_popover); }));
    EXPECT_EQ(invoke(m_main, "hide_tray_popover", Json::object()), (Plain { { "ok", true }, { "value", nullptr } }));
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
}

TEST_F(DesktopAppTest, AClickThatTookTheFocusAwayClosesThePopover)
{
    // The debounce's clock is the test's: how long the loaded machine takes between the hide and
    // the toggle below does not decide what the toggle is.
    auto now = popover::ToggleDebounce::Clock::now();
    m_port.set_debounce_clock([&] { return now; });
    m_port.show_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover) && gtk_window_is_active(m_popover); }));
    // The click on the tray icon: first the popover loses the focus (here to the main window) and
    // hides itself, then the click's toggle arrives, 100 ms later. It is the same close: the
    // popover stays hidden.
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    now += 100ms;
    m_port.toggle_tray_popover();
    EXPECT_FALSE(visible(m_popover));
    // A later click opens it again.
    now += 300ms;
    m_port.toggle_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover) && gtk_window_is_active(m_popover); }));
    // Lost to another window again, and a click that comes only after the debounce's time: that
    // click is the user's next one and opens it.
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    now += popover::ToggleDebounce::window;
    m_port.toggle_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover); }));
}

TEST_F(DesktopAppTest, ClosingHidesTheWindowsAndTheMainOneLeavesTheTaskbar)
{
    start_timer_at(m_app.clock.now_ms() - 90'000, "10001");
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return visible(m_main) && gtk_window_is_active(m_main); }));
    EXPECT_FALSE(skip_taskbar());
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);

    // The close button's request (the window manager's delete): hidden, not destroyed; tray only.
    gtk_window_close(m_main);
    ASSERT_TRUE(pump_until([&] { return !visible(m_main); }));
    EXPECT_TRUE(skip_taskbar());
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Accessory);
    EXPECT_EQ(m_shell->window(main_window_label), m_main);
    // The timer and the store are untouched.
    EXPECT_TRUE(m_app.timer.get().has_value());
    EXPECT_TRUE(cache::load_active_timer(*m_app.db).value().has_value());
    EXPECT_TRUE(cache::list_queued_ops(*m_app.db).value().empty());

    // The popover's close request hides it and leaves the presence alone.
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return visible(m_main) && !skip_taskbar(); }));
    m_port.show_tray_popover();
    ASSERT_TRUE(pump_until([&] { return visible(m_popover); }));
    gtk_window_close(m_popover);
    ASSERT_TRUE(pump_until([&] { return !visible(m_popover); }));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);

    // Focus on the shown main window: Regular again after a switch to tray only.
    (void)m_port.set_activation_policy(ActivationPolicy::Accessory);
    ASSERT_TRUE(pump_until([&] { return skip_taskbar(); }));
    // (A window that is not shown yet gets no focus from GTK without a window manager: shown first.)
    gtk_widget_show(GTK_WIDGET(m_popover));
    gtk_window_present(m_popover);
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(m_popover); }));
    gtk_window_present(m_main);
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(m_main) && !skip_taskbar(); }));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);
}

TEST_F(DesktopAppTest, APageMinimiseIsRepaintedOnceAtTheNextFocus)
{
    host::bring_main_forward(m_port);
    ASSERT_TRUE(pump_until([&] { return visible(m_main) && gtk_window_is_active(m_main); }));
    int before = m_port.forced_repaints(main_window_label);
    EXPECT_EQ(invoke(m_main, "minimize_main", Json::object()), (Plain { { "ok", true }, { "value", nullptr } }));
    EXPECT_TRUE(m_app.was_minimized.load());
    // Two focus gains: the first repaints, the second does not.
    for (int round = 0; round < 2; ++round) {
        m_port.show_tray_popover();
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(m_popover); }));
        gtk_window_present(m_main);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(m_main); }));
        pump_for(50ms);
        EXPECT_EQ(m_port.forced_repaints(main_window_label), before + 1) << "round " << round;
    }
    EXPECT_FALSE(m_app.was_minimized.load());
}

// The exit request with a timer that ran this long (none: no timer): what the loop answered and
// what was queued.
struct ExitCase {
    char const* name;
    std::optional<std::chrono::milliseconds> ran;
    std::size_t queued;
};

class DesktopExitTest : public DesktopAppTest, public ::testing::WithParamInterface<ExitCase> { };

TEST_P(DesktopExitTest, TheExitRequestStopsTheTimerAndEndsTheLoopWithItsCode)
{
    auto const& c = GetParam();
    std::int64_t started = m_app.clock.now_ms() - (c.ran ? c.ran->count() : 0);
    if (c.ran)
        start_timer_at(started, "10001");
    auto begun = std::chrono::steady_clock::now();
    // The exit request from a worker (the quit command's road); the loop then ends with the code.
    std::thread([&] { m_port.request_exit(7); }).join();
    EXPECT_EQ(m_shell->run(), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 8s);
    EXPECT_TRUE(m_exit_stop_finished);
    ASSERT_TRUE(m_runtime.wait_idle(10s));
    EXPECT_FALSE(cache::load_active_timer(*m_app.db).value().has_value());
    auto queued = cache::list_queued_ops(*m_app.db).value();
    ASSERT_EQ(queued.size(), c.queued);
    if (c.queued) {
        EXPECT_EQ(queued[0].op, cache::OpKind::Create);
        EXPECT_EQ(queued[0].started_at_ms, started);
        // Its whole seconds (the test itself may take a moment).
        EXPECT_GE(queued[0].duration_sec, c.ran->count() / 1000);
        EXPECT_LE(queued[0].duration_sec, c.ran->count() / 1000 + 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Timers, DesktopExitTest,
    ::testing::Values(ExitCase { "two_minutes", 120'000ms, 1 }, ExitCase { "thirty_seconds", 30'000ms, 0 },
        ExitCase { "no_timer", std::nullopt, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DesktopAppTest, TheDispatcherDecodesAsPagesSeeIt)
{
    auto ok = [](Plain value) { return Plain { { "ok", true }, { "value", value } }; };
    auto refused = [](std::string text) { return Plain { { "ok", false }, { "error", text } }; };
    auto missing = [](std::string const& cmd, std::string const& key) {
        return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
    };
    // What the dispatcher answers to a call made directly, as the page must see it.
    auto direct = [&](std::string const& cmd, Json const& args) {
        auto answer = m_dispatcher->call(cmd, args);
        return answer.has_value() ? ok(Plain(answer.value())) : refused(answer.error());
    };
    Json worklog { { "issueId", "10001" }, { "startedAtMs", 1'700'000'000'000 }, { "durationSec", 600 }, { "comment", nullptr } };
    auto with = [&](char const* key, Json value) {
        Json args = worklog;
        args[key] = std::move(value);
        return args;
    };

    struct Case {
        char const* name;
        std::string cmd;
        Json args;
        std::optional<Plain> expected; // none: an invalid-args text for `key` (the reader's words)
        char const* key = nullptr;
    };
    std::vector<Case> const cases = {
        { "unknown name", "get_config_x", Json::object(), refused("Command get_config_x not found") },
        { "names are case-sensitive", "Get_Timer_State", Json::object(), refused("Command Get_Timer_State not found") },
        { "key spelled otherwise", "create_worklog", Json { { "issueid", "10001" }, { "startedAtMs", 1 }, { "durationSec", 60 } },
            refused(missing("create_worklog", "issueId")) },
        { "first missing key in table order", "save_config", Json { { "baseUrl", "https://x.atlassian.net" } },
            refused(missing("save_config", "email")) },
        { "negative unsigned", "create_worklog", with("durationSec", -30), std::nullopt, "durationSec" },
        { "decimal for an integer", "create_worklog", with("durationSec", 12.5), std::nullopt, "durationSec" },
        { "text for an integer", "create_worklog", with("startedAtMs", "1700000000000"), std::nullopt, "startedAtMs" },
        { "number for a text", "create_worklog", with("issueId", 10001), std::nullopt, "issueId" },
        { "null for a required argument", "set_tray_available", Json { { "available", nullptr } }, std::nullopt, "available" },
        { "absent required argument", "set_tray_available", Json::object(), refused(missing("set_tray_available", "available")) },
        { "u32 beyond its width", "set_daily_goal", Json { { "hours", 4294967296 } }, std::nullopt, "hours" },
        { "channel that is not one", "refresh_cache", Json { { "onEvent", "__CHANNEL__:x" }, { "issueLimit", nullptr } },
            refused("invalid args `onEvent` for command `refresh_cache`: invalid channel value `__CHANNEL__:x`, expected a string "
                    "in the `__CHANNEL__:ID` format") },
        { "extra keys are ignored", "get_timer_state", Json { { "extra", 1 } }, ok(Plain::parse(R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})")) },
        { "args that are not an object", "create_worklog", Json::array({ 1, 2 }), refused(missing("create_worklog", "issueId")) },
    };
    for (auto const& c : cases) {
        auto answer = invoke(m_main, c.cmd, c.args);
        if (c.expected) {
            EXPECT_EQ(answer, *c.expected) << c.name;
        } else {
            auto prefix = "invalid args `" + std::string(c.key) + "` for command `" + c.cmd + "`: ";
            EXPECT_EQ(answer.value("ok", true), false) << c.name;
            auto text = answer.value("error", std::string());
            EXPECT_TRUE(text.starts_with(prefix) && text.size() > prefix.size()) << c.name << ": " << text;
        }
        // Through WebKit exactly what the dispatcher answers directly.
        EXPECT_EQ(answer, direct(c.cmd, c.args)) << c.name;
    }
    // No worklog was queued by any of the refused creates.
    EXPECT_TRUE(cache::list_queued_ops(*m_app.db).value().empty());

    // Numbers as written in the message: a decimal point or an exponent is no integer, even when
    // its value is whole.
    for (auto const* duration : { "12.0", "6e1", "-0" }) {
        auto text = std::string(R"({"cmd":"create_worklog","args":{"issueId":"10001","startedAtMs":1700000000000,"durationSec":)")
            + duration + "}}";
        auto answer = post_text(text);
        EXPECT_EQ(answer.value("ok", true), false) << duration;
        EXPECT_TRUE(answer.value("error", std::string()).starts_with("invalid args `durationSec` for command `create_worklog`: "))
            << duration << ": " << answer;
    }
    // Null and absent are the same for an optional argument; both decode, so the command itself
    // answers (here: there is no such worklog), not the decoder.
    auto update = Json { { "issueId", "10001" }, { "worklogId", "tmp_404" }, { "durationSec", 60 }, { "comment", nullptr } };
    auto absent = invoke(m_main, "update_worklog", update);
    update["startedAtMs"] = nullptr;
    EXPECT_EQ(invoke(m_main, "update_worklog", update), absent);
    EXPECT_FALSE(absent.value("error", std::string()).starts_with("invalid args")) << absent;
    // Commands without arguments take an empty object or no object at all.
    EXPECT_EQ(post_text(R"({"cmd":"has_config"})"), ok(false));
    EXPECT_EQ(invoke(m_main, "has_config", Json::object()), ok(false));
    // All four start arguments are optional: an empty object starts a ticketless timer now.
    EXPECT_EQ(invoke(m_popover, "start_timer", Json::object()), ok(nullptr));
    auto state = invoke(m_popover, "get_timer_state", Json::object());
    EXPECT_EQ(state["value"]["isRunning"], true);
    EXPECT_EQ(state["value"]["issueKey"], nullptr);
}

TEST_F(DesktopAppTest, TaskAnswersComeAsTheyFinishAndEveryCallIsAnsweredOnce)
{
    auto* view = m_shell->web_view(main_window_label);
    // The slow task was called first and answers last.
    auto order = js_value(view,
        "const order = [];"
        "const call = (cmd) => window.kolvexFixture.invoke(cmd, {}).then((v) => order.push(v));"
        "await Promise.all([call('test_slow_task'), call('test_quick_task'), call('get_timer_state').then(() => order.push('sync'))]);"
        "return order;");
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), "slow") << order;

    // A command that throws is still answered, once, with its failure.
    EXPECT_EQ(invoke(m_main, "test_throwing_sync", Json::object()),
        (Plain { { "ok", false }, { "error", "command test_throwing_sync failed: sync boom" } }));
    EXPECT_EQ(invoke(m_main, "test_throwing_task", Json::object()),
        (Plain { { "ok", false }, { "error", "command test_throwing_task failed: task boom" } }));
    ASSERT_TRUE(m_runtime.wait_idle(10s));
    pump_for(50ms);
    for (auto const* cmd : { "test_slow_task", "test_quick_task", "test_throwing_sync", "test_throwing_task" })
        EXPECT_EQ(answers(cmd), 1) << cmd;
    // An unknown name is answered by the shell, not by the dispatcher.
    EXPECT_EQ(invoke(m_main, "nope", Json::object()), (Plain { { "ok", false }, { "error", "Command nope not found" } }));
    EXPECT_EQ(answers("nope"), 0);
}

TEST(DesktopAppAdmission, AWindowThatIsNeitherMainNorThePopoverCanCallNothing)
{
    ASSERT_NE(test::DesktopSession::get(), nullptr);
    std::atomic<int> handled { 0 };
    ShellOptions options;
    options.assets = fixture_assets();
    options.windows = app_windows();
    options.windows.push_back(WindowSpec { "settings", "index.html", "Kolvex Settings", { 400, 300 }, std::nullopt });
    options.on_command = [&](Invocation call) {
        ++handled;
        call.responder.answer(Json("served"));
        return true;
    };
    auto shell = Shell::create(std::move(options));
    ASSERT_TRUE(shell.has_value()) << shell.error();
    auto* other = shell.value()->web_view("settings");
    auto* main = shell.value()->web_view(main_window_label);
    ASSERT_TRUE(test::wait_page_ready(main));
    ASSERT_TRUE(test::wait_page_ready(shell.value()->web_view(popover_window_label)));
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(other) && webkit_web_view_get_uri(other); }));
    int before = handled.load();
    auto answer = js_value(other, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'get_timer_state', args: {}}));");
    EXPECT_EQ(answer, (Plain { { "ok", false }, { "error", "Command get_timer_state not allowed by ACL" } }));
    EXPECT_EQ(handled.load(), before);
    // Our own windows are served.
    EXPECT_EQ(js_value(main, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'x', args: {}}));"),
        (Plain { { "ok", true }, { "value", "served" } }));
    shell.value().reset();
    pump_for(50ms);
}

}
}
