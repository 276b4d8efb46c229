// kolvex-test-host: the real native core (dispatcher, commands, sync engine, store, Jira client)
// without any GUI, driven over standard input and output, one JSON object a line. Built for tests
// only; end-to-end tests of the pages use it as their native side.
//
//   in:   {"id": 1, "cmd": "start_timer", "args": {...}}
//   out:  {"id": 1, "ok": true, "value": ...}   or   {"id": 1, "ok": false, "error": "..."}
//         {"event": "worklog-saved", "payload": ...}           an event to the windows
//         {"event": "shell:<what>", "payload": ...}            what the shell was asked to do
//         {"channel": 7, "message": ...}                       a progress-channel message
//         {"event": "shell:tray-label", "payload": {"format", "label"}}   the tray label's time
//                                          format changed; the label the title loop would draw now
//
// Options: --store FILE (else the product's path from XDG_DATA_HOME/HOME), --home DIR (the home
// folder the Jira settings are read from; else HOME), --timing-scale X (multiplies every delay of
// the runtime's timings; thresholds stay), --crash-trace FILE (writes each crash point reached,
// numbered, to FILE), --crash-at N (kills the process with SIGKILL at crash point N, as kill -9
// would; common/crash_points.hpp). The secret store is in memory. Diagnostics go to standard
// error. End of input, or quit_app, shuts the core down cleanly and exits 0.
//
// The add-on commands ("plugin:store|...", "plugin:deep-link|get_current", "plugin:process|...")
// are served by the real add-on host: settings stores under XDG_DATA_HOME ("auth-session.bin" in
// the in-memory secret store), flushed at the end; a restart is reported as "shell:restart". The
// host has no updater. "plugin:app|version" answers the program's version, as the shell does.

#include "addons/addon_host.hpp"
#include "host/call_message.hpp"
#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "common/crash_points.hpp"
#include "common/user_folders.hpp"
#include "common/version.hpp"
#include "jira/secret_store.hpp"
#include "runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "tray/texts.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kolvex::host {

namespace {

// One line at a time on standard output, whole lines only, from any thread.
class Output {
public:
    void write(Json const& line) { write_text(json_text::dump(line)); }

    void write_text(std::string const& text)
    {
        std::lock_guard lock(m_mutex);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

// The host's main thread: requests from standard input and work posted for the main thread run
// here, one at a time, as the shell's main thread would run them.
class MainQueue {
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        m_ready.notify_one();
    }
    // Runs work until stop() was called and nothing is left (work queued after a stop that came
    // from quit_app is skipped by the work itself).
    void run()
    {
        while (true) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_work.empty() || m_stopped; });
                if (m_work.empty())
                    return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_ready.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
    bool m_stopped = false;
};

class HostEvents final : public EventSink {
public:
    explicit HostEvents(Output& out)
        : m_out(out)
    {
    }
    void emit(std::string_view name, Json payload) noexcept override
    {
        try {
            Json line = Json::object();
            line["event"] = name;
            line["payload"] = std::move(payload);
            m_out.write(line);
        } catch (...) {
        }
    }

private:
    Output& m_out;
};

// The shell's effects, reported as "shell:<what>" events; windows remember whether they are shown.
class HostShell final : public ShellPort {
public:
    HostShell(Output& out, MainQueue& main)
        : m_out(out)
        , m_main(main)
    {
        for (auto label : { main_window_label, popover_window_label })
            m_windows.emplace(label, std::make_unique<Window>(*this, std::string(label)));
    }

    void post_to_main(std::function<void()> work) override { m_main.post(std::move(work)); }
    void rebuild_tray_menu() override { report("shell:rebuild-tray-menu"); }
    bool tray_exists() override { return true; }
    void set_tray_visible(bool visible) override { report("shell:tray-visible", visible); }
    void show_tray_popover(std::optional<IconRect> = std::nullopt) override
    {
        m_windows.at(std::string(popover_window_label))->visible = true;
        report("shell:show-tray-popover");
    }
    void hide_tray_popover(PopoverHide = PopoverHide::Requested) override
    {
        m_windows.at(std::string(popover_window_label))->visible = false;
        report("shell:hide-tray-popover");
    }
    void toggle_tray_popover(std::optional<IconRect> = std::nullopt) override
    {
        if (m_windows.at(std::string(popover_window_label))->visible.load())
            hide_tray_popover();
        else
            show_tray_popover();
    }
    WindowPort* window(std::string_view label) override
    {
        auto it = m_windows.find(label);
        return it == m_windows.end() ? nullptr : it->second.get();
    }
    Result<void, std::string> set_activation_policy(ActivationPolicy policy) override
    {
        report("shell:activation-policy", policy == ActivationPolicy::Regular ? "regular" : "accessory");
        return {};
    }
    Result<void, std::string> set_app_icon_png(std::span<std::uint8_t const> png) override
    {
        report("shell:app-icon", Json { { "bytes", png.size() } });
        return {};
    }
    Result<void, std::string> open_external(std::string_view url) override
    {
        // Recorded only: tests never open a browser.
        report("shell:open-url", url);
        return {};
    }
    std::optional<std::string> locale_identifier() override
    {
        char const* value = std::getenv("KOLVEX_TEST_LOCALE");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::optional<std::string> country_code() override
    {
        char const* value = std::getenv("KOLVEX_TEST_COUNTRY");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    void haptic(std::string_view pattern) override { report("shell:haptic", pattern); }
    void report_error(std::string_view message) override { std::cerr << "kolvex-test-host: reported error: " << message << "\n"; }
    void request_exit(int code) override
    {
        report("shell:exit", code);
        m_exit_requested = true;
        m_main.stop();
    }

    bool exit_requested() const { return m_exit_requested.load(); }

    void report(std::string_view what, Json payload = Json())
    {
        Json line = Json::object();
        line["event"] = what;
        line["payload"] = std::move(payload);
        m_out.write(line);
    }

private:
    class Window final : public WindowPort {
    public:
        Window(HostShell& shell, std::string label)
            : m_shell(shell)
            , m_label(std::move(label))
        {
        }
        Result<void, std::string> show() override { return op("show", true); }
        Result<void, std::string> hide() override { return op("hide", false); }
        Result<void, std::string> minimize() override { return op("minimize"); }
        Result<void, std::string> unminimize() override { return op("unminimize"); }
        Result<void, std::string> center() override { return op("center"); }
        Result<void, std::string> set_focus() override { return op("set-focus"); }
        Result<bool, std::string> is_visible() override { return visible.load(); }
        std::optional<bool> is_dark_theme() override { return false; }
        void force_repaint() override { (void)op("force-repaint"); }

        std::atomic<bool> visible { false };

    private:
        Result<void, std::string> op(char const* what, std::optional<bool> shown = std::nullopt)
        {
            if (shown)
                visible = *shown;
            m_shell.report("shell:window", Json { { "label", m_label }, { "op", what } });
            return {};
        }
        HostShell& m_shell;
        std::string m_label;
    };

    Output& m_out;
    MainQueue& m_main;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
    std::atomic<bool> m_exit_requested { false };
};

struct Options {
    std::optional<std::filesystem::path> store;
    double timing_scale = 1.0;
    std::int64_t crash_at = 0;
    std::string crash_trace;
};

// std::getline, except that a line longer than `max` keeps only its first max + 1 bytes (the rest
// is read and dropped), so that one huge line cannot take the memory it would fill; the handler
// then refuses it as too large.
bool read_bounded_line(std::istream& in, std::string& line, std::size_t max)
{
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n')
            return true;
        if (line.size() <= max)
            line.push_back(static_cast<char>(c));
    }
}

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kolvex-test-host: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--store") {
            options.store = value();
        } else if (arg == "--home") {
            setenv("HOME", value().c_str(), 1);
        } else if (arg == "--timing-scale") {
            auto text = value();
            char* end = nullptr;
            options.timing_scale = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(options.timing_scale > 0)) {
                std::cerr << "kolvex-test-host: --timing-scale needs a positive number\n";
                std::exit(2);
            }
        } else if (arg == "--crash-at") {
            auto text = value();
            char* end = nullptr;
            options.crash_at = std::strtoll(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || options.crash_at < 1) {
                std::cerr << "kolvex-test-host: --crash-at needs a point number from 1 on\n";
                std::exit(2);
            }
        } else if (arg == "--crash-trace") {
            options.crash_trace = value();
        } else {
            std::cerr << "kolvex-test-host: unknown argument " << arg << "\n";
            std::exit(2);
        }
    }
    return options;
}

}

int run(int argc, char** argv)
{
    Options options = parse_options(argc, argv);
    if (options.crash_at > 0 || !options.crash_trace.empty())
        crash::arm(options.crash_at, options.crash_trace);
    auto db = host::open_store(options.store);
    if (db.is_error()) {
        std::cerr << db.error() << "\n";
        return 1;
    }

    Output out;
    MainQueue main;
    Runtime runtime;
    HostEvents events(out);
    HostShell shell(out, main);
    AppContext context(runtime, events, shell, timer::Clock {}, Timings {}.scaled(options.timing_scale));
    context.db = db.release_value();
    context.secrets = std::make_shared<jira::MemorySecretStore>();
    host::restore_state(context);
    host::Dispatcher dispatcher(context);
    addons::SettingsStores stores({ .dir = data_folder(), .secrets = context.secrets });
    addons::DeepLinks links;
    addons::AddonHost addon_host(stores, links, nullptr,
        { .exit = [&shell](int code) { shell.request_exit(code); }, .restart = [&shell] { shell.report("shell:restart"); } });
    host::start_sync(context);

    // A line is outside input: read under the same bounds as the bridge's messages.
    auto handle = [&](std::string const& text) {
        auto parsed = text.size() > host::MAX_CALL_BYTES
            ? Result<host::CallMessage, std::string>(make_error("larger than " + std::to_string(host::MAX_CALL_BYTES) + " bytes"))
            : host::parse_call_message(text);
        Json request = parsed.has_value() ? std::move(parsed.value().message) : Json();
        Json id = request.is_object() && request.contains("id") ? request["id"] : Json();
        // {"id", "ok", "value" or "error"}: the value as the command gave it, its own text included.
        auto answer = [&out, id](commands::CmdAnswer result) {
            std::string line = "{\"id\":";
            json_text::append(line, id);
            if (result.has_value()) {
                line += ",\"ok\":true,\"value\":";
                result.value().append_to(line);
            } else {
                line += ",\"ok\":false,\"error\":";
                json_text::append_string(line, result.error());
            }
            line += '}';
            out.write_text(line);
        };
        if (parsed.is_error() && !parsed.error().starts_with("invalid JSON")) {
            answer(make_error("invalid request: " + parsed.error()));
            return;
        }
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            answer(make_error(std::string("invalid request: expected {\"id\", \"cmd\", \"args\"}")));
            return;
        }
        auto cmd = request["cmd"].get<std::string>();
        Json args = request.contains("args") ? std::move(request["args"]) : Json();
        commands::CallContext call;
        call.repeated_keys = std::move(parsed.value().repeated_in_args);
        call.send_channel = [&out](std::uint64_t channel, Json const& message) {
            out.write(Json { { "channel", channel }, { "message", message } });
            return true;
        };
        if (cmd == "plugin:app|version") {
            answer(Json(std::string(kolvex::app_version)));
            return;
        }
        if (cmd.starts_with("plugin:")) {
            auto bar = cmd.find('|');
            std::string_view name = cmd;
            bool served = bar != std::string::npos
                && addon_host.handle(
                    name.substr(7, bar - 7), name.substr(bar + 1), args,
                    [answer](addons::AddonAnswer result) { answer(to_wire_result(std::move(result))); },
                    [send = call.send_channel](std::uint64_t channel) {
                        return [send, channel](Json const& message) { return send(channel, message); };
                    });
            if (!served)
                answer(make_error("Command " + cmd + " not allowed by ACL"));
            return;
        }
        if (!dispatcher.dispatch(cmd, std::move(args), std::move(call), answer))
            answer(make_error(host::Dispatcher::not_found_text(cmd)));
    };

    // The tray is played by its label: a change of the time format is reported with the label the
    // desktop's title loop would draw at that moment.
    std::uint8_t label_format = context.widget_format.get();
    auto report_tray_label = [&context, &shell, &label_format] {
        auto format = context.widget_format.get();
        if (format == label_format)
            return;
        label_format = format;
        auto now = context.clock.now_ms();
        auto label = context.timer.with([&](TimerState const& timer) { return tray::title_text(timer, format, now); });
        shell.report("shell:tray-label", Json { { "format", format }, { "label", label } });
    };

    std::thread reader([&main, &handle, &shell, &report_tray_label] {
        std::string line;
        while (read_bounded_line(std::cin, line, host::MAX_CALL_BYTES)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            main.post([&handle, &shell, &report_tray_label, line] {
                if (!shell.exit_requested()) {
                    handle(line);
                    report_tray_label();
                }
            });
        }
        main.stop();
    });
    // The reader may stay blocked on its read after quit_app; the process ends without it.
    reader.detach();

    main.run();
    (void)stores.flush_all();
    runtime.shutdown();
    context.db.reset();
    std::fflush(stdout);
    std::_Exit(0);
}

}

int main(int argc, char** argv)
{
    return kolvex::host::run(argc, argv);
}
