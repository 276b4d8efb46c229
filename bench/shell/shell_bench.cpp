// Start-up time and memory of the whole desktop app on a private Xvfb display.
//
// KolvexStart: from spawning the executable to the main page's first painted frame (the app
// reports it when started with KOLVEX_STARTUP_TRACE), and to the first frame seen on the X screen.
// ChromiumAppStart: Debian's Chromium showing the same built pages in app mode from a loopback
// server, to the first frame seen on the X screen. Both then idle for three seconds with the main
// window shown, and the PSS of the process and all its descendants is summed (PSS, not RSS, so
// that shared libraries are not counted once per process).
//
// TitleLoopCpu/idle and /running: the CPU time the whole process tree of the app spends per minute
// with the main window shown and the menu-bar icon registered with a tray host (the test's own
// StatusNotifierWatcher), without a timer and with one running; the difference is what the
// once-a-second label and image update costs.
//
// PopoverShow: in the program built to be driven (kolvex-e2e), with the main page loaded and the
// popover's page loaded and hidden, the time from the main page's show_tray_popover call to the
// popover's first frame that shows the timer the main page started just before (each round starts
// on the other of two issues, so the popover's data is stale until it hears of the change). Both
// times are wall-clock times taken in the pages (the first frame is the animation frame after the
// change reached the page's text).
//
// Run: build/bench/shell/shell_bench --benchmark_counters_tabular=true

#include "desktop_session.hpp"
#include "fake_sni_watcher.hpp"
#include "webdriver.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/issues.hpp"
#include "timer/timer.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kolvex::test::ChildProcess;
using kolvex::test::DesktopSession;

std::filesystem::path pages_dir()
{
    return std::filesystem::exists(KOLVEX_UI_DIST "/index.html") ? KOLVEX_UI_DIST : KOLVEX_FIXTURE_PAGES;
}

// The process and all its descendants.
std::vector<int> process_tree(int root)
{
    std::vector<int> tree { root };
    auto below = kolvex::test::descendants(root);
    tree.insert(tree.end(), below.begin(), below.end());
    return tree;
}

struct Memory {
    double pss_mib = 0;
    double rss_mib = 0;
    int processes = 0;
};

Memory tree_memory(int root)
{
    Memory memory;
    for (int pid : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long value;
        std::string unit;
        bool counted = false;
        while (rollup >> key) {
            if (key == "Pss:" || key == "Rss:") {
                rollup >> value >> unit;
                (key == "Pss:" ? memory.pss_mib : memory.rss_mib) += value / 1024.0;
                counted = true;
            } else {
                rollup.ignore(1 << 16, '\n');
            }
        }
        memory.processes += counted;
    }
    return memory;
}

// True once the X screen shows the page: more than 20,000 pixels that are neither black (the
// empty screen, and our transparent window before the page draws) nor white (a browser window's
// background before its page draws).
bool screen_painted()
{
    std::string image;
    if (kolvex::test::run_command({ "xwd", "-root", "-silent" }, &image) != 0 || image.size() < 100)
        return false;
    auto header = (static_cast<unsigned char>(image[0]) << 24) | (static_cast<unsigned char>(image[1]) << 16)
        | (static_cast<unsigned char>(image[2]) << 8) | static_cast<unsigned char>(image[3]);
    // The colour map follows the header; skip to the last 1280x800x4 bytes, which are the pixels.
    std::size_t pixels = 1280u * 800u * 4u;
    if (image.size() < header + pixels)
        return false;
    std::size_t start = image.size() - pixels;
    std::size_t lit = 0;
    for (std::size_t i = start; i < image.size(); i += 4) {
        auto b = static_cast<unsigned char>(image[i]), g = static_cast<unsigned char>(image[i + 1]),
             r = static_cast<unsigned char>(image[i + 2]);
        bool black = (b | g | r) == 0;
        bool white = b == 255 && g == 255 && r == 255;
        if (!black && !white)
            ++lit;
    }
    return lit > 20000;
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The previous run's window must be gone before the next one is timed.
void wait_blank_screen()
{
    auto deadline = Clock::now() + 10s;
    while (screen_painted() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
}

double wait_screen(Clock::time_point start)
{
    auto deadline = start + 30s;
    while (Clock::now() < deadline) {
        if (screen_painted())
            return ms_since(start);
    }
    return -1;
}

void KolvexStart(benchmark::State& state)
{
    auto* session = DesktopSession::get();
    if (!session) {
        state.SkipWithError("no desktop");
        return;
    }
    double screen_total = 0, pss = 0, rss = 0, processes = 0;
    int runs = 0;
    for (auto _ : state) {
        auto data = session->home() / ("kolvex-run-" + std::to_string(runs));
        std::filesystem::create_directories(data);
        wait_blank_screen();
        auto start = Clock::now();
        auto app = ChildProcess::spawn({ KOLVEX_EXECUTABLE },
            { { "KOLVEX_STARTUP_TRACE", "1" }, { "XDG_DATA_HOME", (data / "data").string() }, { "XDG_CACHE_HOME", (data / "cache").string() } });
        if (!app || !app->wait_for_line("kolvex: main window painted", 30s)) {
            state.SkipWithError("kolvex did not paint");
            return;
        }
        state.SetIterationTime(ms_since(start) / 1000.0);
        screen_total += wait_screen(start);
        std::this_thread::sleep_for(3s);
        auto memory = tree_memory(app->pid());
        pss += memory.pss_mib;
        rss += memory.rss_mib;
        processes += memory.processes;
        ++runs;
    }
    state.counters["screen_ms"] = screen_total / runs;
    state.counters["pss_MiB"] = pss / runs;
    state.counters["rss_MiB"] = rss / runs;
    state.counters["processes"] = processes / runs;
}

void ChromiumAppStart(benchmark::State& state)
{
    auto* session = DesktopSession::get();
    if (!session) {
        state.SkipWithError("no desktop");
        return;
    }
    httplib::Server server;
    server.set_mount_point("/", pages_dir().string());
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    double screen_total = 0, pss = 0, rss = 0, processes = 0;
    int runs = 0;
    for (auto _ : state) {
        auto profile = session->home() / ("chromium-profile-" + std::to_string(runs));
        wait_blank_screen();
        auto start = Clock::now();
        auto browser = ChildProcess::spawn({ "chromium", "--app=http://127.0.0.1:" + std::to_string(port) + "/index.html",
                                               "--user-data-dir=" + profile.string(), "--no-first-run", "--no-default-browser-check",
                                               "--no-sandbox", "--disable-background-networking", "--disable-component-update",
                                               "--disable-sync", "--ozone-platform=x11", "--window-size=1100,720",
                                               "--window-position=90,40" },
            {});
        double screen = browser ? wait_screen(start) : -1;
        if (screen < 0) {
            state.SkipWithError("chromium did not paint");
            break;
        }
        state.SetIterationTime(screen / 1000.0);
        screen_total += screen;
        std::this_thread::sleep_for(3s);
        auto memory = tree_memory(browser->pid());
        pss += memory.pss_mib;
        rss += memory.rss_mib;
        processes += memory.processes;
        ++runs;
    }
    server.stop();
    serving.join();
    if (runs > 0) {
        state.counters["screen_ms"] = screen_total / runs;
        state.counters["pss_MiB"] = pss / runs;
        state.counters["rss_MiB"] = rss / runs;
        state.counters["processes"] = processes / runs;
    }
}

// CPU time of the process and all its descendants so far, in seconds: the scheduler's run time of
// every thread (nanoseconds, where the tick-based user and system times would round a quiet
// process down to nothing).
double tree_cpu_seconds(int root)
{
    double total = 0;
    for (int pid : process_tree(root)) {
        std::error_code ec;
        for (auto const& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream schedstat(task.path() / "schedstat");
            unsigned long long run_ns = 0;
            if (schedstat >> run_ns)
                total += static_cast<double>(run_ns) / 1e9;
        }
    }
    return total;
}

void TitleLoopCpu(benchmark::State& state)
{
    auto* session = DesktopSession::get();
    auto* watcher = kolvex::test::FakeSniWatcher::get();
    if (!session || !watcher) {
        state.SkipWithError("no desktop or no tray host");
        return;
    }
    bool running = state.range(0) != 0;
    auto home = session->home() / (running ? "title-loop-running" : "title-loop-idle");
    std::filesystem::create_directories(home / ".config/velmora");
    std::ofstream(home / ".config/velmora/config.toml")
        << "jira_base_url = \"http://127.0.0.1:9\"\nemail = \"me@example.com\"\napi_token = \"token\"\n";
    auto data = home / ".local/share";
    if (running) {
        auto db = kolvex::cache::open_db(data / "com.velmora.app" / "velmora.db");
        if (!db.has_value()
            || kolvex::cache::save_active_timer(*db.value(), "KV-1", "10001", kolvex::timer::now_unix_ms() - 60'000, std::nullopt).is_error()) {
            state.SkipWithError("cannot store the timer");
            return;
        }
    }
    auto app = ChildProcess::spawn({ KOLVEX_EXECUTABLE },
        { { "KOLVEX_STARTUP_TRACE", "1" }, { "HOME", home.string() }, { "XDG_DATA_HOME", data.string() },
            { "XDG_CONFIG_HOME", (home / ".config").string() }, { "XDG_CACHE_HOME", (home / ".cache").string() } });
    if (!app || !app->wait_for_line("kolvex: main window painted", 60s) || !watcher->wait_for_item(app->pid(), 30s)) {
        state.SkipWithError("kolvex did not start with its icon");
        return;
    }
    // Start-up work (page loads, the first flush and probe) settles first.
    std::this_thread::sleep_for(5s);
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        double before = tree_cpu_seconds(app->pid());
        auto start = Clock::now();
        std::this_thread::sleep_for(30s);
        double used = tree_cpu_seconds(app->pid()) - before;
        double elapsed = ms_since(start) / 1000.0;
        state.SetIterationTime(elapsed);
        cpu += used;
        seconds += elapsed;
    }
    state.counters["cpu_ms_per_min"] = cpu / seconds * 60'000.0;
    state.counters["core_percent"] = cpu / seconds * 100.0;
}

void PopoverShow(benchmark::State& state)
{
    if (!DesktopSession::get()) {
        state.SkipWithError("no desktop");
        return;
    }
    {
        auto db = kolvex::cache::open_db();
        std::vector<kolvex::cache::IssueUpsert> issues {
            { .issue_key = "KV-1", .issue_id = "10001", .summary = "Fix the login page", .status_category = "indeterminate" },
            { .issue_key = "KV-2", .issue_id = "10002", .summary = "Write the release notes", .status_category = "new" },
        };
        if (!db.has_value() || kolvex::cache::upsert_issues(*db.value(), issues).is_error()) {
            state.SkipWithError("cannot store the issues");
            return;
        }
    }
    kolvex::test::DriverHarness harness(KOLVEX_E2E_EXECUTABLE);
    if (!harness.start()) {
        state.SkipWithError("no WebKitWebDriver");
        return;
    }
    auto& driver = harness.driver();
    auto session = harness.new_session();
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    auto run = [&](std::string const& script) { return driver.run(*session, "const done = arguments[0]; " + script); };
    auto call = [](std::string const& cmd, std::string const& args) {
        return "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: '" + cmd + "', args: " + args + "})";
    };
    // The main page's and the popover's own settling after start.
    std::this_thread::sleep_for(3s);
    std::vector<double> samples;
    for (auto _ : state) {
        auto rounds = samples.size();
        std::string key = rounds % 2 == 0 ? "KV-1" : "KV-2";
        std::string id = rounds % 2 == 0 ? "10001" : "10002";
        if (!driver.switch_to_title(*session, "Velmora")) {
            state.SkipWithError("no main page");
            return;
        }
        run(call("hide_tray_popover", "{}") + ".then(() => done(true));");
        std::this_thread::sleep_for(1500ms);
        // The hidden page watches its running timer card for the new key; the first frame after it shows.
        driver.switch_to_title(*session, "Velmora Popover");
        run("window.__kvFrame = null; const key = '" + key + "';"
                                                             "const chip = () => document.querySelector('[data-testid=\"timer-card\"][data-state=\"running\"] [data-testid=\"key-chip\"]');"
                                                             "const look = () => { if (chip()?.textContent === key) {"
                                                             " observer.disconnect(); requestAnimationFrame(() => { window.__kvFrame = performance.timeOrigin + performance.now(); }); } };"
                                                             "const observer = new MutationObserver(look); observer.observe(document.body, { childList: true, subtree: true, characterData: true });"
                                                             "done(true);");
        driver.switch_to_title(*session, "Velmora");
        auto shown = run(call("start_timer", "{issueKey: '" + key + "', issueId: '" + id + "', startedAtMs: Date.now() - 600000, comment: null}")
            + ".then(() => { const at = performance.timeOrigin + performance.now(); " + call("show_tray_popover", "{}")
            + ".then(() => done(at)); });");
        driver.switch_to_title(*session, "Velmora Popover");
        auto frame = run("const until = Date.now() + 10000; const wait = () => { if (window.__kvFrame) done(window.__kvFrame);"
                         " else if (Date.now() > until) done(null); else setTimeout(wait, 20); }; wait();");
        if (!shown || !shown->is_number() || !frame || !frame->is_number()) {
            state.SkipWithError("the popover never showed the new timer");
            return;
        }
        double ms = frame->get<double>() - shown->get<double>();
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["min_ms"] = samples.front();
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["worst_ms"] = samples.back();
    driver.request("DELETE", "/session/" + *session);
}

BENCHMARK(PopoverShow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(TitleLoopCpu)->ArgName("running")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(KolvexStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ChromiumAppStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
