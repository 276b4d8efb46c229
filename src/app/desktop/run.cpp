#include "app/desktop/run.hpp"

#include "addons/addon_host.hpp"
#include "addons/process.hpp"
#include "app/desktop/setup.hpp"
#include "common/names.hpp"
#include "common/user_folders.hpp"
#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "host/window_events.hpp"
#include "host/demo.hpp"
#include "telemetry/telemetry.hpp"
#include "jira/secret_store.hpp"
#include "platform/addons.hpp"
#include "platform/desktop_port.hpp"
#include "platform/library_logs.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"
#include "platform/theme.hpp"
#include "runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "tray/tray.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#ifdef KOLVEX_CAPTURE_PAGES
#    include "platform/asset_table.hpp"
namespace kolvex::platform {
// The pages of the capture build (built against a loopback fake of the hosted service).
AssetTable capture_assets();
}
#endif

namespace kolvex::app {

namespace {

[[noreturn]] void stop(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(1);
}

std::filesystem::path webview_dir(char const* base)
{
    return std::filesystem::path(base) / names::application_id / "webview";
}

}

#ifdef KOLVEX_E2E
namespace {
bool automation_allowed = false;
std::string e2e_script;
}
void allow_automation()
{
    automation_allowed = true;
}
void run_script_when_painted(std::string body)
{
    e2e_script = std::move(body);
}

namespace {

// Runs the test's script in the main page and writes its outcome to standard error.
void run_e2e_script(platform::Shell& shell)
{
    webkit_web_view_call_async_javascript_function(
        shell.web_view(platform::main_window_label), e2e_script.c_str(), -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            std::string line;
            if (error) {
                line = std::string("kolvex-e2e: script failed: ") + error->message;
                g_error_free(error);
            } else {
                char* json = jsc_value_to_json(value, 0);
                line = std::string("kolvex-e2e: script result: ") + (json ? json : "null");
                g_free(json);
                g_object_unref(value);
            }
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        },
        nullptr);
}

}
#endif

namespace {

#ifndef KOLVEX_UPDATE_ENDPOINT
#    define KOLVEX_UPDATE_ENDPOINT ""
#endif
#ifndef KOLVEX_UPDATE_PUBKEY
#    define KOLVEX_UPDATE_PUBKEY ""
#endif

// The add-ons the pages call besides the shell's own: the settings stores, deep links, self-update
// and process control, registered in that order.
struct Addons {
    Addons(AppContext& app, std::vector<std::string> arguments, std::function<void()> restart)
        : arguments(std::move(arguments))
        , stores({ .dir = data_folder(), .secrets = app.secrets })
        , updater({ .endpoint = KOLVEX_UPDATE_ENDPOINT,
              .public_key = KOLVEX_UPDATE_PUBKEY,
              .install_dir = program.parent_path(),
              .program_name = program.filename().string() })
        , host(stores, links, &updater, { .exit = [&app](int code) { app.shell.request_exit(code); }, .restart = std::move(restart) })
    {
#ifdef KOLVEX_E2E
        // End-to-end tests make the delay long, so that only the flushes of the exit paths write.
        if (char const* delay = std::getenv("KOLVEX_E2E_STORE_SAVE_DELAY_MS"))
            stores.set_save_delay(std::chrono::milliseconds(std::atol(delay)));
#endif
        // Opened with a "kolvex:" address: recorded for the pages, and nothing else happens.
        links.open(this->arguments);
    }

    std::vector<std::string> arguments;
    std::filesystem::path program = addons::own_executable();
    addons::SettingsStores stores;
    addons::DeepLinks links;
    addons::Updater updater;
    addons::AddonHost host;
};

// KOLVEX_STARTUP_TRACE=1 writes the start-up milestones to standard error, for benchmarks.
class StartupTrace {
public:
    bool on() const { return m_on; }
    void mark(char const* what) const
    {
        if (!m_on)
            return;
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
        std::fprintf(stderr, "kolvex: %s after %.0f ms\n", what, ms);
        std::fflush(stderr);
    }

private:
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    bool m_on = std::getenv("KOLVEX_STARTUP_TRACE") != nullptr;
};

// Set by a restart the pages asked for: the loop ends like a termination and the program starts
// again once everything is shut down.
std::atomic<bool> restarting = false;
platform::Shell* running_shell = nullptr;
// False when the exit request's stop routine did not finish in time: a worker is stuck.
bool exit_stop_finished = true;

// Logging and error reporting come first, so that everything after can report.
void start_reporting()
{
    telemetry::init();
    platform::route_library_logs();
}

// One copy per session: a later launch hands itself to the running copy and ends before it
// touches the store (whose in-flight entries belong to the running copy) or makes a window.
std::unique_ptr<platform::SingleInstance> claim_the_session(int argc, char** argv)
{
    g_set_prgname(names::application_id);
    g_set_application_name("Kolvex");
    if (auto display = platform::open_display(); display.is_error())
        stop("error while building the application: " + display.error());
    auto instance = platform::SingleInstance::claim();
    if (instance->role() == platform::SingleInstance::Role::Secondary) {
        // "kolvex:" addresses go to the running copy's deep links; without any it reopens.
        std::vector<std::string> links;
        for (int i = 1; i < argc; ++i) {
            if (addons::is_deep_link(argv[i]))
                links.emplace_back(argv[i]);
        }
        bool sent = instance->forward(links);
        std::exit(sent ? 0 : 1);
    }
    return instance;
}

// The store; without it there is nothing to run, and no window has been made yet.
std::shared_ptr<cache::Db> open_store_or_stop()
{
    auto db = host::open_store();
    if (db.is_error())
        stop(db.error());
    return db.release_value();
}

// The application from its configuration: the two windows, hidden, on the embedded pages.
platform::Shell& make_windows(AppContext& app, host::Dispatcher& dispatcher, StartupTrace const& trace)
{
    platform::ShellOptions options;
#ifdef KOLVEX_CAPTURE_PAGES
    options.assets = platform::capture_assets();
#else
    options.assets = platform::ui_assets();
#endif
    options.data_dir = webview_dir(g_get_user_data_dir());
    options.cache_dir = webview_dir(g_get_user_cache_dir());
    options.on_command = platform::dispatch_command(dispatcher);
    options.on_window_event = [&app](std::string_view label, host::WindowEvent event) {
        return host::handle_window_event(app, label, event);
    };
#ifdef KOLVEX_E2E
    options.automation = automation_allowed;
#endif
    options.start_script = host::demo_hosted_script(std::getenv("KOLVEX_DEMO_HOSTED_URL"), std::getenv("KOLVEX_DEMO_HOSTED_ANON_KEY"));
    auto made = platform::Shell::create(std::move(options));
    trace.mark("windows made");
    if (made.is_error())
        stop("error while building the application: " + made.error());
    // The shell lives until the process ends.
    return *made.release_value().release();
}

// The shell's ties to the rest: its add-ons, the events it shows, the exit request, and what a
// second launch asks for.
void connect_shell(platform::Shell& shell, AppContext& app, platform::DesktopEvents& events,
    platform::DesktopShellPort& shell_port, Addons& addons, platform::SingleInstance& instance)
{
    platform::follow_system_theme();
    running_shell = &shell;
    shell.set_addon_handler(platform::builtin_addons(shell, platform::AppIdentity {}, platform::program_addons(addons.host)));
    events.attach(&shell);
    // The exit request: the stop routine runs before the loop ends. Should it not finish in time,
    // a worker is stuck, and the orderly shutdown (which joins the workers) is skipped.
    shell_port.attach(&shell, [&app, &shell](int code) {
        exit_stop_finished = host::handle_run_event(app, host::RunEvent::ExitRequested);
        shell.quit(code);
    });
    // Launched again while running: the main window comes forward; launched with "kolvex:"
    // addresses, they are recorded for the pages and nothing else happens.
    instance.on_reopen([&app] { (void)host::handle_run_event(app, host::RunEvent::Reopen); });
    instance.on_open([&addons](std::vector<std::string> uris) { addons.links.open(uris); });
}

// The setup hook runs once the event loop has started: background work, the icons, the main
// window and the application menu.
void set_up_when_the_loop_runs(AppContext& app, platform::Shell& shell)
{
    struct Setup {
        AppContext& app;
        DesktopHooks hooks;
    };
    auto* setup = new Setup { app, DesktopHooks { &shell, [&shell] { shell.quit(0); } } };
#ifdef KOLVEX_E2E
    // End-to-end tests give the loopback server a port of their own, or it takes any free one: a
    // test build never holds the product's port, which a real copy running beside it needs.
    char const* port = std::getenv("KOLVEX_E2E_LOOPBACK_PORT");
    setup->hooks.loopback_port = port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
#endif
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Setup> setup(static_cast<Setup*>(data));
            if (auto done = setup_app(setup->app, std::move(setup->hooks)); done.is_error())
                stop("Failed to setup app: " + done.error());
            return G_SOURCE_REMOVE;
        },
        setup, nullptr);
}

// Asked to terminate (log-out, kill, Ctrl+C): the loop ends and the core shuts down in order;
// a running timer stays stored and goes on at the next start.
void quit_on_termination(platform::Shell& shell)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<platform::Shell*>(data)->quit(0);
                return G_SOURCE_REMOVE;
            },
            &shell);
    }
}

// What waits for the main window's first paint: the start-up trace's milestone, and the end-to-end
// build's script.
void when_painted(platform::Shell& shell, StartupTrace const& trace)
{
    if (trace.on())
        shell.when_painted(platform::main_window_label, [&trace] { trace.mark("main window painted"); });
#ifdef KOLVEX_E2E
    if (!e2e_script.empty())
        shell.when_painted(platform::main_window_label, [&shell] { run_e2e_script(shell); });
#endif
}

// Whatever ended the loop (the exit request, a termination signal, a restart), the pages'
// settings are written first: nothing below may lose them. Then the tray goes, and, when the exit's
// stop routine finished, the core shuts down in order.
void shut_down(int code, Runtime& runtime, platform::DesktopEvents& events, AppContext& app, Addons& addons)
{
    if (auto failures = addons.stores.flush_all(); !failures.empty())
        std::fprintf(stderr, "kolvex: %s", failures.c_str());
    tray::shutdown_tray();
    if (!exit_stop_finished) {
        // The store is left as it is: SQLite keeps it consistent, and the next start resets
        // whatever was in flight.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // Nothing runs any more once the runtime is down; then the store closes, so that its last
    // writes are checkpointed into the file.
    runtime.shutdown();
    events.attach(nullptr);
    app.db.reset();
}

// A restart: the new copy must find the name on the bus free, or it would hand itself back to us.
[[noreturn]] void start_again(platform::SingleInstance& instance, Addons& addons)
{
    instance.release();
    telemetry::shutdown();
    auto started = addons::exec_again(addons.program, addons.arguments);
    stop(started.error());
}

}

void run(int argc, char** argv)
{
    static StartupTrace const trace;
    start_reporting();
    auto instance = claim_the_session(argc, argv);
    auto db = open_store_or_stop();
    trace.mark("store open");

    // The shared state with its start values, then what the previous run left behind.
    Runtime runtime;
    platform::DesktopEvents events;
    platform::DesktopShellPort shell_port;
    AppContext app(runtime, events, shell_port);
#ifdef KOLVEX_E2E
    // End-to-end tests on a loaded machine: the page's write of the running-timer row at Quit can take
    // longer there than on a user's machine. The exit still goes on as soon as the page reports.
    if (char const* wait = std::getenv("KOLVEX_E2E_EXIT_MIRROR_WAIT_MS"))
        app.timings.exit_mirror_wait = std::chrono::milliseconds(std::atol(wait));
#endif
    app.db = std::move(db);
    app.secrets = jira::make_libsecret_store();
    host::restore_state(app);

    // The pages' commands, and the add-ons. A restart ends the loop like a termination (a running
    // timer stays stored) and starts the program again once everything is shut down.
    host::Dispatcher dispatcher(app);
    Addons addons(app, std::vector<std::string>(argv, argv + argc), [] {
        restarting = true;
        if (running_shell)
            running_shell->quit(0);
    });

    platform::Shell& shell = make_windows(app, dispatcher, trace);
    connect_shell(shell, app, events, shell_port, addons, *instance);
    set_up_when_the_loop_runs(app, shell);
    quit_on_termination(shell);
    when_painted(shell, trace);

    int code = shell.run();
    running_shell = nullptr;
    shut_down(code, runtime, events, app, addons);
    if (restarting)
        start_again(*instance, addons);
    std::exit(code);
}

}
